// TFrmAddM: copies the chosen songs into the current album, one by one, with progress and cancel.
#pragma once

#include "app/ui/import_dialog.h"

class TFrmAddM : public TImportDialog {
    Q_OBJECT
  public:
    TFrmAddM(QWidget* parent, const QStringList& paths);
};

// Shows the dialog modally for the paths; returns whether the import began.
bool ImportMusicFiles(QWidget* parent, const QStringList& paths);
