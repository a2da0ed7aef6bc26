// albrava: with a subcommand it runs headless from the command line; with none it opens the album editor.
#include <cstdio>

#include "app/cli/cli.h"
#include "app/i18n/language.h"
#include "librok/frame/rok.h"

#ifdef ALBRAVA_WITH_GUI
#include <QApplication>

#include "app/ui/app_look.h"
#include "app/ui/frm_main.h"
#include "app/ui/frm_splash.h"
#endif

int main(int argc, char** argv) {
    if (!i18n::UseLanguage(i18n::ChooseLanguage()))
        std::fprintf(stderr, "albrava: the English translation cannot be loaded; the texts stay Chinese\n");
    if (cli::IsSubcommand(argc, argv) || argc > 1) return cli::Run(argc, argv);
#ifdef ALBRAVA_WITH_GUI
    // Without a screen Qt would abort with advice about reinstalling.
    if (!cli::HasDisplay()) {
        std::fprintf(stderr, "%s\n", cli::kNoDisplay);
        return cli::ExitUsage;
    }
    // FFmpeg's remarks (clipped coefficients, time stamps) belong in the trace, not on the terminal.
    RokLogFFmpeg(-1);
    QApplication app(argc, argv);
    i18n::InstallProgramTranslator(app);
    ui::LoadQtTranslations(i18n::LanguageLocale());
    ui::ApplyLook();
    // The splash waits a moment while it is made, then shows while the main window is built.
    TForm1login splash;
    splash.show();
    splash.repaint();
    QApplication::processEvents();
    TFrmMain main;
    main.SetSplash(&splash);
    splash.hide();
    main.show();
    return app.exec();
#else
    cli::PrintUsage(stdout);
    return cli::ExitOk;
#endif
}
