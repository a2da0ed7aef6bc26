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
    <name>TForm1login</name>
    <message>
        <source>电子相册 · 影音光盘制作</source>
        <translation>Photo albums · video discs</translation>
    </message>
    <message>
        <source>VCD · SVCD · DVD</source>
        <translation>VCD · SVCD · DVD</translation>
    </message>
</context>
<context>
    <name>TFrmAddA</name>
    <message>
        <source>添加相册</source>
        <translation>Add album</translation>
    </message>
    <message>
        <source>创建新的相册</source>
        <translation>Create a new album</translation>
    </message>
    <message>
        <source>系统已有相册列表(暂无)：</source>
        <translation>Existing albums (none):</translation>
    </message>
    <message>
        <source>输入新建相册名称：</source>
        <translation>Name of the new album:</translation>
    </message>
    <message>
        <source>创建</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Close</translation>
    </message>
    <message>
        <source> 提示：</source>
        <translation> Note:</translation>
    </message>
    <message>
        <source> 提示：请输入新的相册名称!</source>
        <translation> Note: enter a name for the new album.</translation>
    </message>
    <message>
        <source> 提示：现输入的相册名称已存在,创建无效!</source>
        <translation> Note: an album with this name already exists.</translation>
    </message>
    <message>
        <source> 提示：现输入的相册名称不能用作文件夹名称,创建无效!</source>
        <translation> Note: this name cannot be used as a folder name.</translation>
    </message>
    <message>
        <source> 提示：当前已经输入的相册名称系统还没有,可以创建!</source>
        <translation> Note: this name is free; the album can be created.</translation>
    </message>
    <message>
        <source>系统已有相册列表(共%1个)：</source>
        <translation>Existing albums (%1):</translation>
    </message>
</context>
<context>
    <name>TFrmAddM</name>
    <message>
        <source>导入音乐</source>
        <translation>Import music</translation>
    </message>
</context>
<context>
    <name>TFrmAddP</name>
    <message>
        <source>导入图片</source>
        <translation>Import pictures</translation>
    </message>
</context>
<context>
    <name>TFrmEditP</name>
    <message>
        <source>图片编辑</source>
        <translation>Edit picture</translation>
    </message>
    <message>
        <source>效果预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>停止预览</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停留时间应为1到3600之间的整数。</source>
        <translation>The display time must be a whole number from 1 to 3600.</translation>
    </message>
    <message>
        <source>图片信息编辑：</source>
        <translation>Picture details:</translation>
    </message>
    <message>
        <source>图片题目：</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>停留时间：</source>
        <translation>Seconds:</translation>
    </message>
    <message>
        <source>到全部</source>
        <translation>To all</translation>
    </message>
    <message>
        <source>将当前时间应用到本相册的所有图片</source>
        <translation>Use this time for every picture of the album</translation>
    </message>
    <message>
        <source>变幻效果：</source>
        <translation>Transition:</translation>
    </message>
    <message>
        <source>效果预览：</source>
        <translation>Preview:</translation>
    </message>
    <message>
        <source>查看控制：</source>
        <translation>Browse:</translation>
    </message>
    <message>
        <source>上一张</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一张</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>图片编辑[第[%1]张]</source>
        <translation>Edit picture [%1]</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>TFrmMain</name>
    <message>
        <source>新建相册</source>
        <translation>New album</translation>
    </message>
    <message>
        <source>删除相册</source>
        <translation>Delete album</translation>
    </message>
    <message>
        <source>浏览上幅图片</source>
        <translation>Previous picture</translation>
    </message>
    <message>
        <source>浏览下幅图片</source>
        <translation>Next picture</translation>
    </message>
    <message>
        <source>生成制作</source>
        <translation>Make video</translation>
    </message>
    <message>
        <source>编辑图片信息</source>
        <translation>Edit picture</translation>
    </message>
    <message>
        <source>编辑音乐信息</source>
        <translation>Edit song</translation>
    </message>
    <message>
        <source>当前项向前移动</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>当前项向后移动</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>MP3音乐文件(*.mp3)</source>
        <translation>MP3 music files (*.mp3)</translation>
    </message>
    <message>
        <source>删除全部图片</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>删除当前图片</source>
        <translation>Delete picture</translation>
    </message>
    <message>
        <source>继续加入图片</source>
        <translation>Add pictures</translation>
    </message>
    <message>
        <source>删除全部音乐</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>删除当前音乐</source>
        <translation>Delete song</translation>
    </message>
    <message>
        <source>继续加入音乐</source>
        <translation>Add music</translation>
    </message>
    <message>
        <source>所有可读取的图片 (%1)</source>
        <translation>All readable pictures (%1)</translation>
    </message>
    <message>
        <source>本系统无法读取图元文件（*.emf、*.wmf），已从文件类型中略去。</source>
        <translation>This system cannot read metafiles (*.emf, *.wmf); they are left out of the file types.</translation>
    </message>
    <message>
        <source>相册名称</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>停留时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>过渡效果</source>
        <translation>Transition</translation>
    </message>
    <message>
        <source>图片题目</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remark</translation>
    </message>
    <message>
        <source>播放时间</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>歌曲名称</source>
        <translation>Song</translation>
    </message>
    <message>
        <source>歌手信息</source>
        <translation>Singer</translation>
    </message>
    <message>
        <source>备注信息</source>
        <translation>Remark</translation>
    </message>
    <message>
        <source>当前相册全部音乐列表 [暂无音乐]</source>
        <translation>Songs of this album [none]</translation>
    </message>
    <message>
        <source>音乐视听[暂无]</source>
        <translation>Listen [none]</translation>
    </message>
    <message>
        <source>当前相册全部音乐列表 [共%1张音乐]</source>
        <translation>Songs of this album [%1]</translation>
    </message>
    <message>
        <source>音乐视听[第%1张]</source>
        <translation>Listen [song %1]</translation>
    </message>
    <message>
        <source>当前相册全部图片列表 [暂无图片]</source>
        <translation>Pictures of this album [none]</translation>
    </message>
    <message>
        <source>图片预览[暂无]</source>
        <translation>Preview [none]</translation>
    </message>
    <message>
        <source>当前相册全部图片列表 [共%1张图片]</source>
        <translation>Pictures of this album [%1]</translation>
    </message>
    <message>
        <source>图片预览[第%1张]</source>
        <translation>Preview [picture %1]</translation>
    </message>
    <message>
        <source>现有相册列表[共%1个]</source>
        <translation>Albums [%1]</translation>
    </message>
    <message>
        <source>现有相册列表[暂无]</source>
        <translation>Albums [none]</translation>
    </message>
    <message>
        <source>编辑相册《%1》中的图片与音乐</source>
        <translation>Pictures and music of the album “%1”</translation>
    </message>
    <message>
        <source>当前相册已有%1张图片和%2首音乐，确定要删除本相册吗？</source>
        <translation>This album has %1 pictures and %2 songs. Delete the album?</translation>
    </message>
    <message>
        <source>当前相册已有%1张图片，确定要删除本相册吗？</source>
        <translation>This album has %1 pictures. Delete the album?</translation>
    </message>
    <message>
        <source>当前相册已有%1首音乐，确定要删除本相册吗？</source>
        <translation>This album has %1 songs. Delete the album?</translation>
    </message>
</context>
<context>
    <name>TFrmMake</name>
    <message>
        <source>画面尺寸：</source>
        <translation>Picture size:</translation>
    </message>
    <message>
        <source>宽高比：</source>
        <translation>Aspect ratio:</translation>
    </message>
    <message>
        <source>高清H.264视频，适合手机、电视和网络播放</source>
        <translation>HD H.264 video for phones, TVs and the web</translation>
    </message>
    <message>
        <source>MP4文件(*.mp4);;所有文件(*.*)</source>
        <translation>MP4 files (*.mp4);;All files (*.*)</translation>
    </message>
    <message>
        <source>已保留的文件：%1（%2 字节）</source>
        <translation>File kept: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>视频文件制作</source>
        <translation>Make video file</translation>
    </message>
    <message>
        <source>输出视频格式：</source>
        <translation>Video format:</translation>
    </message>
    <message>
        <source>输出文件：</source>
        <translation>Output file:</translation>
    </message>
    <message>
        <source>自动影音同步</source>
        <translation>Fit pictures to the music</translation>
    </message>
    <message>
        <source>影音同步设置：</source>
        <translation>Picture and music timing:</translation>
    </message>
    <message>
        <source>视频高级设置：</source>
        <translation>Video background:</translation>
    </message>
    <message>
        <source>填充背景色</source>
        <translation>Fill with a colour</translation>
    </message>
    <message>
        <source>颜色设置...</source>
        <translation>Colour...</translation>
    </message>
    <message>
        <source>填充背景图（随机选取下列图片）</source>
        <translation>Fill with a picture (one of these, at random)</translation>
    </message>
    <message>
        <source>视频背景逐渐淡化效果</source>
        <translation>Fade the background</translation>
    </message>
    <message>
        <source>当前状态：</source>
        <translation>Progress:</translation>
    </message>
    <message>
        <source>完成进度：0%</source>
        <translation>Done: 0%</translation>
    </message>
    <message>
        <source>剩余时间：00:00</source>
        <translation>Time left: 00:00</translation>
    </message>
    <message>
        <source>生成相册</source>
        <translation>Make video</translation>
    </message>
    <message>
        <source>终止生成</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>当图片的高宽与视频的高宽的比
值不同时将填充图片的背景色。</source>
        <translation>Where a picture's shape differs from the
video's, the rest is filled with this colour.</translation>
    </message>
    <message>
        <source>当图片的高宽与视频的高宽的比
值不同时将填充图片的背景图。</source>
        <translation>Where a picture's shape differs from the
video's, the rest is filled with a picture.</translation>
    </message>
    <message>
        <source>全部图片播放时间:</source>
        <translation>All pictures play for: </translation>
    </message>
    <message>
        <source>全部音乐播放时间:</source>
        <translation>All music plays for: </translation>
    </message>
    <message>
        <source>音乐太短,无法同步!请删除部分图片或者添加音乐。</source>
        <translation>The music is too short to synchronise! Delete some pictures or add music.</translation>
    </message>
    <message>
        <source>错误提示</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>MPEG文件(*.mpg);;所有文件(*.*)</source>
        <translation>MPEG files (*.mpg);;All files (*.*)</translation>
    </message>
    <message>
        <source>文件已经存在是否要覆盖该文件</source>
        <translation>The file already exists. Replace it?</translation>
    </message>
    <message>
        <source>文件保存</source>
        <translation>Save file</translation>
    </message>
    <message>
        <source>相册生成完毕!</source>
        <translation>The video is finished.</translation>
    </message>
    <message>
        <source>相册生成已终止!</source>
        <translation>Making the video was stopped.</translation>
    </message>
    <message>
        <source>创建相册视频文件出错，请重新制作！</source>
        <translation>The album&apos;s video file could not be created. Please make it again!</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>文件生成完毕！请确定查看。</source>
        <translation>The file is finished. Open its folder?</translation>
    </message>
    <message>
        <source>相册生成已终止，已生成的部分文件已保留。请确定查看。</source>
        <translation>Stopped; the part made so far is kept. Open its folder?</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>相册《%1》VCD视频文件制作</source>
        <translation>Make a video of “%1”</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>仍然开始制作吗？</source>
        <translation>Start the production anyway?</translation>
    </message>
</context>
<context>
    <name>TImportDialog</name>
    <message>
        <source>正在导入文件：</source>
        <translation>Importing files:</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>以下文件无法导入，已跳过：</source>
        <translation>These files could not be imported and were skipped:</translation>
    </message>
    <message>
        <source>（%1/%2）</source>
        <translation> (%1/%2)</translation>
    </message>
    <message>
        <source>
%1（%2）</source>
        <translation>
%1 (%2)</translation>
    </message>
</context>
<context>
    <name>TQorMp3Play</name>
    <message>
        <source>无法播放这首歌曲</source>
        <translation>This song cannot be played</translation>
    </message>
</context>
<context>
    <name>picture</name>
    <message>
        <source>图片数据不完整：文件在图片结束之前就结束了</source>
        <translation>the picture is incomplete: the file ends before the picture does</translation>
    </message>
    <message>
        <source>BMP 图片数据已损坏或不完整，无法正确读取</source>
        <translation>the BMP picture&apos;s data is damaged or incomplete and cannot be read correctly</translation>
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
    <message>
        <source>无法创建视频文件。%1：%2</source>
        <translation>Cannot create movie file. %1: %2</translation>
    </message>
    <message>
        <source>没有指定输出文件。</source>
        <translation>No output file was given.</translation>
    </message>
    <message>
        <source>%1 是文件夹，请指定文件名。</source>
        <translation>%1 is a folder; give a file name.</translation>
    </message>
    <message>
        <source>输出文件 %1 在相册自己的文件夹 %2 中，请选择其他文件夹。</source>
        <translation>The output %1 is inside the album&apos;s own folder %2; choose another folder.</translation>
    </message>
    <message>
        <source>输出文件 %1 是制作要读取的文件。</source>
        <translation>The output %1 is a file the production reads.</translation>
    </message>
    <message>
        <source>%1 的停留时间 %2 秒超出 %3 到 %4 秒的范围，按 %5 秒制作。</source>
        <translation>%1 has a dwell time of %2 s, outside %3 to %4 s; it is made with %5 s.</translation>
    </message>
    <message>
        <source>第 %1 张图片</source>
        <translation>picture %1</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation> &quot;%1&quot;</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>%1 张图片需要超过 %2 秒的音乐，现在只有 %3 秒。</source>
        <translation>%1 pictures need more than %2 s of music; there are %3 s.</translation>
    </message>
    <message>
        <source>%1：无法读取它在相册中的副本 %2：%3</source>
        <translation>%1: its copy in the album, %2, cannot be read: %3</translation>
    </message>
    <message>
        <source>光盘映像 %1 在相册自己的文件夹 %2 中，请选择其他文件夹。</source>
        <translation>The disc image %1 is inside the album&apos;s own folder %2; choose another folder.</translation>
    </message>
    <message>
        <source>无法在 %1 中写入光盘映像：%2</source>
        <translation>The disc image cannot be written in %1: %2</translation>
    </message>
    <message>
        <source>环境变量 TMPDIR 可以指定另一个临时文件夹。</source>
        <translation>The environment variable TMPDIR can name another temporary folder.</translation>
    </message>
    <message>
        <source>临时文件夹 %1 和输出文件所在的磁盘</source>
        <translation>The disk of the temporary folder %1 and the output</translation>
    </message>
    <message>
        <source>视频流和视频文件</source>
        <translation>the streams and the file</translation>
    </message>
    <message>
        <source>临时文件夹 %1</source>
        <translation>The temporary folder %1</translation>
    </message>
    <message>
        <source>视频流</source>
        <translation>the streams</translation>
    </message>
    <message>
        <source>输出文件夹 %1</source>
        <translation>The output&apos;s folder %1</translation>
    </message>
    <message>
        <source>视频文件</source>
        <translation>the file</translation>
    </message>
    <message>
        <source>%1只剩 %2 空间，%3至少需要 %4。</source>
        <translation>%1 has %2 free; at least %4 is needed for %3.</translation>
    </message>
    <message>
        <source>%1只剩 %2 空间，%3可能需要 %4。</source>
        <translation>%1 has %2 free; up to %4 may be needed for %3.</translation>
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
<context>
    <name>ui</name>
    <message>
        <source>无法打开文件夹，请手动打开：
%1</source>
        <translation>The folder could not be opened. Open it yourself:
%1</translation>
    </message>
    <message>
        <source>无法打开网页，请在浏览器中打开：
%1</source>
        <translation>The page could not be opened. Open it in a browser:
%1</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>欢迎使用 albrava 电子相册：新建相册，导入图片和音乐，设置过渡效果，一键生成 VCD、SVCD 或 DVD 视频文件！</source>
        <translation>Welcome to albrava: make an album, import pictures and music, choose transitions and make a VCD, SVCD or DVD video in one step!</translation>
    </message>
</context>
<context>
    <name>check</name>
    <message>
        <source>数据包不是%2要求的 %1 字节长（%4 个中有 %3 个错位）</source>
        <translation>packs are not %1 bytes long as %2 needs (%3 of %4 misplaced)</translation>
    </message>
    <message>
        <source>文件以不完整的 %1 字节数据包结尾</source>
        <translation>the file ends with a partial pack of %1 bytes</translation>
    </message>
    <message>
        <source>DVD 流中没有导航（NAV）包</source>
        <translation>the DVD stream has no NAV packets</translation>
    </message>
    <message>
        <source>%2 个带 PTS 的视频包中有 %1 个不带其中第一个开始的存取单元的时间（第一个为 %3，其存取单元为 %4）</source>
        <translation>%1 of %2 video packets with a PTS do not carry the time of the first access unit that begins in them (the first has %3, its access unit %4)</translation>
    </message>
    <message>
        <source>%2 个带 PTS 的视频包中有 %1 个其中没有存取单元开始（第一个为 %3）</source>
        <translation>%1 of %2 video packets with a PTS have no access unit beginning in them (the first has %3)</translation>
    </message>
    <message>
        <source>视频编码为 %1，%2 需要 %3</source>
        <translation>the video is %1, %2 needs %3</translation>
    </message>
    <message>
        <source>视频尺寸为 %1x%2，%3 需要 %4x%5</source>
        <translation>the video size is %1x%2, %3 needs %4x%5</translation>
    </message>
    <message>
        <source>帧率代码为 %1，%2 需要 %3（%4）</source>
        <translation>the frame rate code is %1, %2 needs %3 (%4)</translation>
    </message>
    <message>
        <source>宽高比代码为 %1，%2 需要 %3（4:3）</source>
        <translation>the aspect code is %1, %2 needs %3 (4:3)</translation>
    </message>
    <message>
        <source>视频码率为 %1，VCD 需要恒定的 1150 kbit/s</source>
        <translation>the video bit rate is %1, VCD needs a constant 1150 kbit/s</translation>
    </message>
    <message>
        <source>视频峰值码率为 %1，%2 最多允许 %3</source>
        <translation>the video peak bit rate is %1, %2 allows at most %3</translation>
    </message>
    <message>
        <source>视频平均码率为 %1，VCD 需要恒定的 1150 kbit/s</source>
        <translation>the video carries %1 on average, VCD needs a constant 1150 kbit/s</translation>
    </message>
    <message>
        <source>视频平均码率为 %1，超过 %2 的上限 %3</source>
        <translation>the video carries %1 on average, above the %2 ceiling of %3</translation>
    </message>
    <message>
        <source>VBV 缓冲区为 %1 KiB，%2 允许 %3 KiB</source>
        <translation>the VBV buffer is %1 KiB, %2 allows %3 KiB</translation>
    </message>
    <message>
        <source>视频不是 MPEG-2 主档次主级别（MP@ML）</source>
        <translation>the video is not MPEG-2 main profile at main level</translation>
    </message>
    <message>
        <source>一个 GOP 含 %1 幅画面，%2 允许 %3 幅</source>
        <translation>a GOP holds %1 pictures, %2 allows %3</translation>
    </message>
    <message>
        <source>并非每个 GOP 都以序列头开始</source>
        <translation>not every GOP starts with a sequence header</translation>
    </message>
    <message>
        <source>I 帧不带扫描偏移数据</source>
        <translation>the I pictures carry no scan-offset data</translation>
    </message>
    <message>
        <source>文件没有声音流</source>
        <translation>the file has no sound stream</translation>
    </message>
    <message>
        <source>AC-3 或 MPEG-1 Layer II</source>
        <translation>AC-3 or MPEG-1 layer II</translation>
    </message>
    <message>
        <source>MPEG-1 Layer II</source>
        <translation>MPEG-1 layer II</translation>
    </message>
    <message>
        <source>声音编码为 %1，%2 需要 %3</source>
        <translation>the sound is %1, %2 needs %3</translation>
    </message>
    <message>
        <source>声音采样率为 %1 Hz，%2 需要 %3 Hz</source>
        <translation>the sound rate is %1 Hz, %2 needs %3 Hz</translation>
    </message>
    <message>
        <source>声音有 %1 个声道，%2 需要立体声</source>
        <translation>the sound has %1 channels, %2 needs stereo</translation>
    </message>
    <message>
        <source>声音码率为 %1，%2 需要 %3</source>
        <translation>the sound bit rate is %1, %2 needs %3</translation>
    </message>
    <message>
        <source>视频峰值与声音合计 %1，超过 SVCD 上限 2780 kbit/s</source>
        <translation>video peak and sound make %1, above the SVCD ceiling of 2780 kbit/s</translation>
    </message>
    <message>
        <source>AC-3 码率为 %1，%2 最多允许 %3</source>
        <translation>the AC-3 bit rate is %1, %2 allows at most %3</translation>
    </message>
    <message>
        <source>不是可读的 MPEG 文件</source>
        <translation>not a readable MPEG file</translation>
    </message>
    <message>
        <source>文件格式为 %1，不是 MPEG 节目流</source>
        <translation>the file is %1, not an MPEG program stream</translation>
    </message>
    <message>
        <source>文件没有可读的 MPEG 视频流</source>
        <translation>the file has no readable MPEG video stream</translation>
    </message>
    <message>
        <source>检查通过：符合 VCD 规格</source>
        <translation>checked: fits a VCD</translation>
    </message>
    <message>
        <source>检查未通过：不符合 VCD 规格</source>
        <translation>checked: does not fit a VCD</translation>
    </message>
    <message>
        <source>检查通过：符合 SVCD 规格</source>
        <translation>checked: fits an SVCD</translation>
    </message>
    <message>
        <source>检查未通过：不符合 SVCD 规格</source>
        <translation>checked: does not fit an SVCD</translation>
    </message>
    <message>
        <source>检查通过：符合 DVD 规格</source>
        <translation>checked: fits a DVD</translation>
    </message>
    <message>
        <source>检查未通过：不符合 DVD 规格</source>
        <translation>checked: does not fit a DVD</translation>
    </message>
    <message>
        <source>80 分钟 CD</source>
        <translation>an 80-minute CD</translation>
    </message>
    <message>
        <source>4.7 GB DVD</source>
        <translation>a 4.7 GB DVD</translation>
    </message>
    <message>
        <source>预计大小约为 %1（时长 %2），超过 %3 的容量（%4）</source>
        <translation>the output will be about %1 (%2 long), more than %3 holds (%4)</translation>
    </message>
    <message>
        <source>预计最多约为 %1（时长 %2），可能超过 %3 的容量（%4）</source>
        <translation>the output may be up to about %1 (%2 long), more than %3 holds (%4)</translation>
    </message>
    <message>
        <source>预计最多约为 %1（时长 %2），可能需要 80 分钟 CD（74 分钟 CD 可容纳 %3）</source>
        <translation>the output may be up to about %1 (%2 long): it may need an 80-minute CD (a 74-minute CD holds %3)</translation>
    </message>
    <message>
        <source>流大小为 %1，超过 %2 的容量（%3）</source>
        <translation>the stream is %1, more than %2 holds (%3)</translation>
    </message>
    <message>
        <source>预计大小约为 %1（时长 %2），需要 80 分钟 CD（74 分钟 CD 可容纳 %3）</source>
        <translation>the output will be about %1 (%2 long): it needs an 80-minute CD (a 74-minute CD holds %3)</translation>
    </message>
    <message>
        <source>流大小为 %1，需要 80 分钟 CD（74 分钟 CD 可容纳 %2）</source>
        <translation>the stream is %1: it needs an 80-minute CD (a 74-minute CD holds %2)</translation>
    </message>
</context>
<context>
    <name>image</name>
    <message>
        <source>找不到程序 %1：请安装 Debian 软件包 %2</source>
        <translation>%1 is missing: install the Debian package %2</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>光盘映像制作已终止</source>
        <translation>the disc image was stopped</translation>
    </message>
    <message>
        <source>无法启动 %1：%2</source>
        <translation>cannot start %1: %2</translation>
    </message>
    <message>
        <source>%1 失败（退出码 %2）</source>
        <translation>%1 failed (exit code %2)</translation>
    </message>
    <message>
        <source>无法将光盘映像移至 %1：%2</source>
        <translation>cannot move the disc image to %1: %2</translation>
    </message>
    <message>
        <source>生成 DVD 目录结构（dvdauthor）</source>
        <translation>authoring the DVD (dvdauthor)</translation>
    </message>
    <message>
        <source>写入 DVD 光盘映像（genisoimage）</source>
        <translation>writing the DVD image (genisoimage)</translation>
    </message>
    <message>
        <source>写入 %1 光盘映像（vcdxbuild）</source>
        <translation>writing the %1 image (vcdxbuild)</translation>
    </message>
    <message>
        <source>无法在 %1 中创建临时文件夹：%2</source>
        <translation>cannot make a temporary folder in %1: %2</translation>
    </message>
    <message>
        <source>写入 UDF 卷名（udflabel）</source>
        <translation>writing the UDF volume name (udflabel)</translation>
    </message>
    <message>
        <source>入口点：%1 个</source>
        <translation>entry points: %1</translation>
    </message>
    <message>
        <source>章节：%1 个，分为 %2 个标题</source>
        <translation>chapters: %1 in %2 titles</translation>
    </message>
    <message>
        <source>章节：%1 个</source>
        <translation>chapters: %1</translation>
    </message>
    <message>
        <source>，每 %1 幅图片一个</source>
        <translation>, one every %1 pictures</translation>
    </message>
</context>
<context>
    <name>DiscImageBox</name>
    <message>
        <source>制作光盘映像</source>
        <translation>Make a disc image</translation>
    </message>
    <message>
        <source>DVD 生成 ISO 映像，VCD/SVCD 生成 BIN/CUE 映像，每张图片一个章节（图片过多时每几张一个）</source>
        <translation>An ISO image for a DVD, a BIN/CUE image for a VCD or SVCD, with a chapter for every picture (for every few pictures when there are too many)</translation>
    </message>
    <message>
        <source>光盘映像已经存在，是否要覆盖？</source>
        <translation>The disc image exists already. Replace it?</translation>
    </message>
    <message>
        <source>光盘映像制作失败：%1</source>
        <translation>The disc image could not be made: %1</translation>
    </message>
    <message>
        <source>光盘映像：%1</source>
        <translation>Disc image: %1</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>视频超出光盘容量，无法制作光盘映像：%1</source>
        <translation>The movie will not fit on the disc, so no disc image can be made: %1</translation>
    </message>
</context>
</TS>
