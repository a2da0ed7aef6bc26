// TFrmAddM: copies the chosen songs into the current album, one by one, with progress and cancel.
#include "app/ui/frm_add_m.h"

TFrmAddM::TFrmAddM(QWidget* parent, const QStringList& paths)
    : TImportDialog(parent, tr("导入音乐"), paths,
                    [](const std::vector<std::string>& sources, const pub::ImportProgress& progress) {
                        // The song lengths and ID3v1 tags are read by the store's import itself.
                        return pub::Store().ImportMusic(sources, progress);
                    }) {
    setObjectName("FrmAddM");
}

bool ImportMusicFiles(QWidget* parent, const QStringList& paths) {
    TFrmAddM dialog(parent, paths);
    return dialog.Run();
}
