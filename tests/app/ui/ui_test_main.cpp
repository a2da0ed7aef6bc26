// Runs the window tests inside one QApplication with the program's look.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/i18n/language.h"
#include "app/ui/app_look.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ui::ApplyLook();
    // The windows speak Chinese, their source texts, unless a test run asks for a language.
    if (qEnvironmentVariableIsSet("ALBRAVA_LANG")) {
        if (!i18n::UseLanguage(i18n::ChooseLanguage())) return 1;
        i18n::InstallProgramTranslator(app);
        ui::LoadQtTranslations(i18n::LanguageLocale());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
