// Choosing the language and looking texts up in the built-in translation.
#include "app/i18n/language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

namespace i18n {
namespace {

// The language part of a locale or language name: "zh" of "zh_CN.UTF-8", "en" of "en".
std::string languagePart(const char* name) {
    const std::string s = name;
    // A name without a separator makes find_first_of give npos, and substr then keeps it whole:
    // "C" stays "C" and so counts as English later on.
    return s.substr(0, s.find_first_of("_.@"));
}

// Stays Chinese until UseLanguage() has loaded a translation, so Tr() may be called at any time
// before that and gives the source text.
Language gCurrent = Language::Chinese;

// The one translator shared by Tr() and the application's tr(). Installing and removing must name
// the same object, hence the single static instance.
QTranslator& programTranslator() {
    static QTranslator translator;
    return translator;
}

}  // namespace

Language ChooseLanguage(const Environment& env) {
    // A variable that is set but empty counts as not set, so the search goes on to the next name.
    auto value = [&env](const char* name) -> const char* {
        const char* v = env(name);
        return v && *v ? v : nullptr;
    };
    // A forced language other than zh or en is ignored and the locale decides: ALBRAVA_LANG=fr
    // with only LANG=zh_CN.UTF-8 set gives Chinese.
    if (const char* forced = value("ALBRAVA_LANG")) {
        const std::string lang = languagePart(forced);
        if (lang == "zh") return Language::Chinese;
        if (lang == "en") return Language::English;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* locale = value(name))
            return languagePart(locale) == "zh" ? Language::Chinese : Language::English;
    return Language::English;
}

Language ChooseLanguage() {
    return ChooseLanguage([](const char* name) -> const char* { return std::getenv(name); });
}

bool UseLanguage(Language language) {
    // Set before loading, so that a failed load leaves the program in Chinese instead of in the
    // language chosen earlier.
    gCurrent = Language::Chinese;
    if (language == Language::Chinese) return true;
    if (!programTranslator().load(QStringLiteral(":/i18n/albrava_en.qm"))) return false;
    gCurrent = language;
    return true;
}

Language CurrentLanguage() {
    return gCurrent;
}

std::string Tr(const char* context, const char* source) {
    if (gCurrent == Language::Chinese) return source;
    const QString text = programTranslator().translate(context, source);
    // QTranslator gives an empty string for a text it does not know; the Chinese source then
    // stands in.
    return text.isEmpty() ? source : text.toStdString();
}

std::string Tr(const char* context, const char* source, const std::vector<std::string>& values) {
    const std::string text = Tr(context, source);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast turns characters below '0' into huge numbers, which the range test rejects
        // together with %0 and numbers without a value; such text is copied as it stands. With two
        // values a and b, "%2/%1 %3" becomes "b/a %3". Only one digit is read, so "%10" is the
        // first value followed by "0".
        const size_t n = i + 1 < text.size() && text[i] == '%' ? static_cast<size_t>(text[i + 1] - '0') : 0;
        if (n >= 1 && n <= 9 && n <= values.size()) {
            out += values[n - 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Follows gCurrent at the moment of the call, so it has to come after UseLanguage().
void InstallProgramTranslator(QCoreApplication& app) {
    if (gCurrent == Language::Chinese)
        app.removeTranslator(&programTranslator());
    else
        app.installTranslator(&programTranslator());
}

QLocale LanguageLocale() {
    return gCurrent == Language::Chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                         : QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace i18n
