// TFrmAddP: copies the chosen pictures into the current album, one by one, with progress and cancel.
#pragma once

#include "app/ui/import_dialog.h"

class TFrmAddP : public TImportDialog {
    Q_OBJECT
  public:
    TFrmAddP(QWidget* parent, const QStringList& paths);
};

// Shows the dialog modally for the paths; returns whether the import began.
bool ImportPictureFiles(QWidget* parent, const QStringList& paths);
