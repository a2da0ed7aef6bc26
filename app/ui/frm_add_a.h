// TFrmAddA: names and creates new albums; stays open so that several can be made in a row.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

class TFrmAddA : public QDialog {
    Q_OBJECT
  public:
    explicit TFrmAddA(QWidget* parent = nullptr);

    QLabel* Panel5;
    QLabel* Lab;
    QListWidget* Lst;
    QLabel* Label1;
    QLineEdit* Edt;
    QPushButton* BtnAdd;
    QPushButton* BtnClose;
    QLabel* PnlNotice;

    // Set once at least one album was created.
    bool AlbumCreated() const { return created_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onTextChanged();
    void onAdd();
    void updateCountLabel();

    bool created_ = false;
};

// Removes the characters \ / : * ? | " < > that cannot be part of an album name.
QString FilterAlbumName(const QString& text);
