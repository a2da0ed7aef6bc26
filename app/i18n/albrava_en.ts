<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Effects</name>
    <message>
        <source>淡入淡出</source>
        <translation>Fade</translation>
    </message>
    <message>
        <source>从右向左滑入</source>
        <translation>Slide in from right</translation>
    </message>
    <message>
        <source>从左向右滑入</source>
        <translation>Slide in from left</translation>
    </message>
    <message>
        <source>由左侧渐铺至右</source>
        <translation>Reveal from left</translation>
    </message>
    <message>
        <source>由右侧渐铺至左</source>
        <translation>Reveal from right</translation>
    </message>
    <message>
        <source>由右至左推进</source>
        <translation>Expand in from right</translation>
    </message>
    <message>
        <source>由左至右推进</source>
        <translation>Expand in from left</translation>
    </message>
    <message>
        <source>从两侧向中间推进</source>
        <translation>Expand in to middle</translation>
    </message>
    <message>
        <source>从中间向两边显示</source>
        <translation>Reveal out from middle</translation>
    </message>
    <message>
        <source>从两侧向中间显示</source>
        <translation>Reveal in from sides</translation>
    </message>
    <message>
        <source>从左向右滚动展开</source>
        <translation>Unroll from left</translation>
    </message>
    <message>
        <source>从右向左滚动展开</source>
        <translation>Unroll from right</translation>
    </message>
    <message>
        <source>从左向右流入</source>
        <translation>Build up from right</translation>
    </message>
    <message>
        <source>从右向左流入</source>
        <translation>Build up from left</translation>
    </message>
    <message>
        <source>从下向上滑入</source>
        <translation>Slide in from bottom</translation>
    </message>
    <message>
        <source>从上向下滑入</source>
        <translation>Slide in from top</translation>
    </message>
    <message>
        <source>由上面渐铺至下</source>
        <translation>Reveal from top</translation>
    </message>
    <message>
        <source>由下面渐铺至上</source>
        <translation>Reveal from bottom</translation>
    </message>
    <message>
        <source>从下向上压缩</source>
        <translation>Expand in from bottom</translation>
    </message>
    <message>
        <source>从上向下压缩</source>
        <translation>Expand in from top</translation>
    </message>
    <message>
        <source>从上下向中间压缩</source>
        <translation>Expand in to middle (horiz)</translation>
    </message>
    <message>
        <source>从中间向上下展开</source>
        <translation>Reveal from middle (horiz)</translation>
    </message>
    <message>
        <source>从上下向中间合拢</source>
        <translation>Slide in from top / bottom</translation>
    </message>
    <message>
        <source>由上至向滚动展开</source>
        <translation>Unroll from top</translation>
    </message>
    <message>
        <source>由下至上滚动展开</source>
        <translation>Unroll from bottom</translation>
    </message>
    <message>
        <source>从下向上流入</source>
        <translation>Expand from bottom</translation>
    </message>
    <message>
        <source>从上向下流入</source>
        <translation>Expand in from top</translation>
    </message>
    <message>
        <source>由左上渐铺至右下</source>
        <translation>Reveal from top left</translation>
    </message>
    <message>
        <source>由左下渐铺至右上</source>
        <translation>Reveal from bottom left</translation>
    </message>
    <message>
        <source>由右下渐铺至左上</source>
        <translation>Reveal from bottom right</translation>
    </message>
    <message>
        <source>由右上渐铺至左下</source>
        <translation>Reveal from top right</translation>
    </message>
    <message>
        <source>由右下至左上推进</source>
        <translation>Appear and Contract to top left</translation>
    </message>
    <message>
        <source>由右上至左下推进</source>
        <translation>Appear and Contract to bottom left</translation>
    </message>
    <message>
        <source>由左上至右下推进</source>
        <translation>Appear and Contract to bottom right</translation>
    </message>
    <message>
        <source>由左下至右上推进</source>
        <translation>Appear and Contract to top right</translation>
    </message>
    <message>
        <source>从四周向中间推进</source>
        <translation>Appear and Contract to middle</translation>
    </message>
    <message>
        <source>从中间向四周显示</source>
        <translation>Reveal out from centre</translation>
    </message>
    <message>
        <source>从四周向中间显示</source>
        <translation>Reveal in to centre</translation>
    </message>
    <message>
        <source>从四角向中间显示</source>
        <translation>Quarters Reveal in to middle</translation>
    </message>
    <message>
        <source>从四角转动向中间显示</source>
        <translation>Quarters Slide in to middle</translation>
    </message>
    <message>
        <source>由左至右曲面显示</source>
        <translation>Curved Reveal from left</translation>
    </message>
    <message>
        <source>由右至左曲面显示</source>
        <translation>Curved Reveal from right</translation>
    </message>
    <message>
        <source>栏栅从右向左显示</source>
        <translation>Bars in from right</translation>
    </message>
    <message>
        <source>栏栅从左向右显示</source>
        <translation>Bars in from left</translation>
    </message>
    <message>
        <source>栏栅从左至右交叉显示</source>
        <translation>Bars left then right</translation>
    </message>
    <message>
        <source>栏栅从右至左交叉显示</source>
        <translation>Bars right then left</translation>
    </message>
    <message>
        <source>类长条从右至左随机效果</source>
        <translation>Uneven shred from right</translation>
    </message>
    <message>
        <source>类长条从左至右随机效果</source>
        <translation>Uneven shred from left</translation>
    </message>
    <message>
        <source>类长条从中间至两侧随机效果</source>
        <translation>Uneven shred out from middle (horiz)</translation>
    </message>
    <message>
        <source>类长条从两侧至中间随机效果</source>
        <translation>Uneven shred in to middle (horiz)</translation>
    </message>
    <message>
        <source>由上至下曲面显示</source>
        <translation>Curved Reveal from top</translation>
    </message>
    <message>
        <source>由下至上曲面显示</source>
        <translation>Curved Reveal from bottom</translation>
    </message>
    <message>
        <source>栏栅从向上显示</source>
        <translation>Bars from bottom</translation>
    </message>
    <message>
        <source>栏栅从上至下交叉显示</source>
        <translation>Bars bottom then top</translation>
    </message>
    <message>
        <source>类长条从下至上随机效果</source>
        <translation>Unven shred from bottom</translation>
    </message>
    <message>
        <source>类长条从上至下随机效果</source>
        <translation>Uneven shred from top</translation>
    </message>
    <message>
        <source>类长条从中间向上下随机效果</source>
        <translation>Uneven shred from horizon</translation>
    </message>
    <message>
        <source>类长条从上下向中间随机效果</source>
        <translation>Uneven shred in to horizon</translation>
    </message>
    <message>
        <source>由左上向右下曲面显示</source>
        <translation>Curved reveal from top left</translation>
    </message>
    <message>
        <source>由右上向左下曲面显示</source>
        <translation>Curved reveal from top right</translation>
    </message>
    <message>
        <source>由左下向右上曲面显示</source>
        <translation>Curved reveal from bottom left</translation>
    </message>
    <message>
        <source>由右下向左上曲面显示</source>
        <translation>Curved reveal from bottom right</translation>
    </message>
    <message>
        <source>椭圆向外渐铺显示</source>
        <translation>Circular reveal from centre</translation>
    </message>
    <message>
        <source>椭贺向内渐铺显示</source>
        <translation>Circular reveal to centre</translation>
    </message>
    <message>
        <source>从右下角重复交叉显示</source>
        <translation>Criss Cross reveal from bottom right</translation>
    </message>
    <message>
        <source>从右上角重复交叉显示</source>
        <translation>Criss Cross reveal from top right</translation>
    </message>
    <message>
        <source>从左下角重复交叉返回显示</source>
        <translation>Criss Cross reveal bounce from bottom left</translation>
    </message>
    <message>
        <source>从右下角重复交叉返回显示</source>
        <translation>Criss Cross reveal bounce from bottom right</translation>
    </message>
    <message>
        <source>从右边上下同时交叉显示</source>
        <translation>Criss Cross reveal from right top and bottom</translation>
    </message>
    <message>
        <source>从左边上下同时交叉显示</source>
        <translation>Criss Cross reveal from left top and bottom</translation>
    </message>
    <message>
        <source>从底部左右同时交叉显示</source>
        <translation>Criss Cross reveal from left right and bottom</translation>
    </message>
    <message>
        <source>从上部左右同时交叉显示</source>
        <translation>Criss Cross reveal from left right and top</translation>
    </message>
    <message>
        <source>从左下和右上角同时交叉显示</source>
        <translation>Criss Cross reveal from bottom left top right</translation>
    </message>
    <message>
        <source>类长条从右下方向左上角随机效果</source>
        <translation>Uneven shred from bottom and right</translation>
    </message>
    <message>
        <source>类长条从右上方向左下角随机效果</source>
        <translation>Uneven shred from top and right</translation>
    </message>
    <message>
        <source>类长条从左下方向右上角随机效果</source>
        <translation>Uneven shred from bottom and left</translation>
    </message>
    <message>
        <source>类长条从右方和中间向左上和左下角随机效果</source>
        <translation>Uneven shred from horiz and right</translation>
    </message>
    <message>
        <source>类长条从左方和中间向右上和右下角随机效果</source>
        <translation>Uneven shred from horiz and left</translation>
    </message>
    <message>
        <source>类长条从下方和中间向左上和右上角随机效果</source>
        <translation>Uneven shred from bottom and vert middle</translation>
    </message>
    <message>
        <source>类长条从上方和中间向左下和右下角随机效果</source>
        <translation>Uneven shred from top and vert middle</translation>
    </message>
    <message>
        <source>类长条从中间向四角随机效果</source>
        <translation>Uneven shred from centre</translation>
    </message>
    <message>
        <source>类长条从四周向中间随机效果</source>
        <translation>Uneven shred to centre</translation>
    </message>
    <message>
        <source>从左上角渐铺显示</source>
        <translation>Reveal diagonal from top left</translation>
    </message>
    <message>
        <source>从右上角渐铺显示</source>
        <translation>Reveal diagonal from top right</translation>
    </message>
    <message>
        <source>从左下角渐铺显示</source>
        <translation>Reveal diagonal from bottom left</translation>
    </message>
    <message>
        <source>从右下角渐铺显示</source>
        <translation>Reveal diagonal from bottom right</translation>
    </message>
    <message>
        <source>从左上角和右下角逆时针斜线扫描</source>
        <translation>Diagonal sweep from top left bottom right anticlockwise</translation>
    </message>
    <message>
        <source>从左上角和右下角顺时针斜线扫描</source>
        <translation>Diagonal sweep from top left bottom right clockwise</translation>
    </message>
    <message>
        <source>中央星形裂开顺时针旋转</source>
        <translation>Starburst clockwise from center</translation>
    </message>
    <message>
        <source>三角碎片至左上角</source>
        <translation>Triangular shred to top left</translation>
    </message>
    <message>
        <source>从右向左斑纹效果</source>
        <translation>Speckle appear from right</translation>
    </message>
    <message>
        <source>从左向右斑纹效果</source>
        <translation>Speckle appear from left</translation>
    </message>
    <message>
        <source>从下向上斑纹效果</source>
        <translation>Speckle appear from bottom</translation>
    </message>
    <message>
        <source>从上向下斑纹效果</source>
        <translation>Speckle appear from top</translation>
    </message>
    <message>
        <source>向右推进</source>
        <translation>Push right</translation>
    </message>
    <message>
        <source>向左推进</source>
        <translation>Push left</translation>
    </message>
    <message>
        <source>向下推进</source>
        <translation>Push down</translation>
    </message>
    <message>
        <source>向上推进</source>
        <translation>Push up</translation>
    </message>
    <message>
        <source>栏栅不等水平扫描</source>
        <translation>Blind vertically</translation>
    </message>
    <message>
        <source>栏栅不等垂直扫描</source>
        <translation>Blind horizontally</translation>
    </message>
    <message>
        <source>矩形碎片</source>
        <translation>Rectangular shred</translation>
    </message>
    <message>
        <source>顺时针扫描</source>
        <translation>Sweep clockwise</translation>
    </message>
    <message>
        <source>逆时针扫描</source>
        <translation>Sweep anticlockwise</translation>
    </message>
    <message>
        <source>长方形顺时针旋转</source>
        <translation>Rotational rectangle</translation>
    </message>
    <message>
        <source>星形顺时针旋转</source>
        <translation>Rotational star</translation>
    </message>
    <message>
        <source>随机效果</source>
        <translation>Random effect</translation>
    </message>
</context>
<context>
    <name>production</name>
    <message>
        <source>音乐太短,无法同步!请删除部分图片或者添加音乐。</source>
        <translation>The music is too short to synchronise! Delete some pictures or add music.</translation>
    </message>
    <message>
        <source>共用时间: </source>
        <translation>Time taken: </translation>
    </message>
    <message>
        <source>剩余时间: </source>
        <translation>Time left: </translation>
    </message>
    <message>
        <source>创建相册视频文件出错，请重新制作！</source>
        <translation>The album&apos;s video file could not be created. Please make it again!</translation>
    </message>
    <message>
        <source>准备生成...</source>
        <translation>Preparing...</translation>
    </message>
    <message>
        <source>视频文件结构处理...</source>
        <translation>Writing the video file structure...</translation>
    </message>
    <message>
        <source>完成进度：</source>
        <translation>Progress: </translation>
    </message>
    <message>
        <source>其它视频处理！</source>
        <translation>Other video processing!</translation>
    </message>
</context>
<context>
    <name>store</name>
    <message>
        <source> 时 </source>
        <translation> h </translation>
    </message>
    <message>
        <source> 分 </source>
        <translation> min </translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>本相册共有</source>
        <translation>This album has </translation>
    </message>
    <message>
        <source>张图片，确定全部都删除吗？</source>
        <translation> picture(s). Delete them all?</translation>
    </message>
    <message>
        <source>首音乐，确定全部都删除吗？</source>
        <translation> song(s). Delete them all?</translation>
    </message>
</context>
</TS>
