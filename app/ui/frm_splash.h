// The splash form TForm1login: shown at start-up and again as the about window.
#pragma once

#include <functional>

#include <QDialog>
#include <QLabel>

class TForm1login : public QDialog {
    Q_OBJECT
  public:
    // Holds the splash on screen until the second clock has ticked twice (see SplashWait), unless
    // `wait` is false.
    explicit TForm1login(QWidget* parent = nullptr, bool wait = true);

    QLabel* Image1;
    QLabel* Label1;

    // The splash picture, drawn by the program.
    static QPixmap SplashPicture();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Blocks until the monotonic clock's whole seconds have advanced by 2 (1 to 2 s), checking every 10 ms.
// Returns the milliseconds waited.
long long SplashWait();
