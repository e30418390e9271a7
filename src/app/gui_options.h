#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// Options of the windowed program that are not part of the command line people use: they let the tests
// and the developer take pictures of the screens.
//   --screenshot PATH        once the first screen has settled, save the window as PNG and quit
//   --window-size WxH[,WxH]  window size at start; with several sizes and a screenshot, one picture per size
//                            (PATH gets "-WxH" before its extension)
//   --screenshot-delay MS    how long the screen settles first (default 2500)
//   --screenshot-open WHAT   on the home screen, open before the picture: "exit" (the exit question, with
//                            the PIN dialog first when a PIN is set), "link" (a sample link request) or
//                            "notice" (the wrong-PIN notice)
struct GuiOptions {
    QString screenshotPath;
    QList<QSize> windowSizes;
    int screenshotDelayMs = 2500;
    QString screenshotOpen;
    // Whether any of these options was on the command line.
    bool given = false;

    // Takes these options out of args. False (with the reason in *error) when one is malformed.
    static bool take(QStringList& args, GuiOptions& options, QString* error);
    // The file for the picture at `size`.
    QString screenshotFile(const QSize& size) const;
};
