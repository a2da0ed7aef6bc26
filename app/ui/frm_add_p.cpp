// TFrmAddP: copies the chosen pictures into the current album, one by one, with progress and cancel.
#include "app/ui/frm_add_p.h"

TFrmAddP::TFrmAddP(QWidget* parent, const QStringList& paths)
    : TImportDialog(parent, tr("导入图片"), paths,
                    [](const std::vector<std::string>& sources, const pub::ImportProgress& progress) {
                        return pub::Store().ImportPictures(sources, progress);
                    }) {
    setObjectName("FrmAddP");
}

bool ImportPictureFiles(QWidget* parent, const QStringList& paths) {
    TFrmAddP dialog(parent, paths);
    return dialog.Run();
}
