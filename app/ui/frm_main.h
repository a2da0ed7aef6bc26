// TFrmMain: the main window, with the album list, the picture and song lists, the previews and the
// buttons that start every other window.
#pragma once

#include <functional>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

class TQorMp3Play;
class TQorScrollText;
class TForm1login;

class TFrmMain : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Album column.
    QLabel* PnlAllAblumTile;
    QTableWidget* LvwA;
    QPushButton* SbtNewAblm;
    QPushButton* SbtDelA;
    // Preview.
    QLabel* PnlCurLook;
    QToolButton* BtnPP;
    QToolButton* BtnNP;
    QStackedWidget* NotebookLook;
    QLabel* Image1;
    QLabel* ImgPicShow;
    TQorMp3Play* QorMp3Play1;
    QToolButton* SbtPlay;
    QToolButton* SbtPause;
    QToolButton* SbtStop;
    QSlider* bsSkinTrackBar1;
    // Production.
    QPushButton* BtnBeginMake;
    // List area.
    QLabel* PnlCurAblmTile;
    QToolButton* SbtEditpic;
    QToolButton* SbtEditMusic;
    QLabel* PnlListTile;
    QToolButton* BtnUP;
    QToolButton* BtnDP;
    QStackedWidget* NotebookList;
    QTableWidget* LvwP;
    QTableWidget* LvwM;
    QPushButton* BtnDelAP;
    QPushButton* BtnDelOP;
    QPushButton* BtnEditP;
    QPushButton* BtnAddP;
    // Status line.
    QPushButton* PnlHelp;
    TQorScrollText* CST1;
    QPushButton* PnlReg;

    int Page() const { return page_; }
    // The song the player would play (empty when none).
    QString PlayerFileName() const { return playerFileName_; }

    void LoadAlbum(int index);
    void RefreshView();
    void SetPage(int page);

    // The open dialogs; tests replace it to hand over files without a dialog.
    std::function<QStringList(bool music)> ChooseFiles;
    // The about window: the start-up splash when there is one.
    void SetSplash(TForm1login* splash) { splash_ = splash; }

    // Handlers, public so that the keyboard and tests reach them the way clicks do.
    void onNewAlbum();
    void onDeleteAlbum();
    void onAdd();
    void onDeleteAll();
    void onDeleteOne();
    void onMove(bool up);
    void onBrowse(bool previous);
    void onEditPicture();
    void onBeginMake();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildAlbumColumn(QWidget* host);
    void buildListArea(QWidget* host);
    void buildStatusLine(QWidget* host);
    void connectHandlers();
    void fillAlbumList();
    void fillPicList();
    void fillMusicList();
    void showPicture(int index);
    void fitPreview();
    void onAlbumChanged();
    void onPicChanged();
    void onMusicChanged();
    QTableWidget* currentList() const { return page_ == 1 ? LvwM : LvwP; }
    QStringList defaultChooseFiles(bool music);
    void guarded(const std::function<void()>& action);

    int page_ = 0;
    QString playerFileName_;
    QImage preview_;
    TForm1login* splash_ = nullptr;
};

// Selected row of a list view, or -1.
int SelectedRow(const QTableWidget* list);
// Selects one row (or none for -1) without raising the change handlers.
void SelectRow(QTableWidget* list, int row);

// The picture open dialog's filters: the program's list, without the metafile kinds when no
// loader reads them, plus every other format the picture loader reads. `note` says what was dropped.
QStringList PictureOpenFilters(QString* note = nullptr);
