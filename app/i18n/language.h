// The language the program speaks. Its texts are written in Chinese; English comes from the translation
// in albrava_en.ts, built into the program. To add texts: wrap them in tr() (windows) or i18n::Tr()
// (shared code), mark table entries with QT_TRANSLATE_NOOP, build the target albrava_lupdate, fill in the
// English in app/i18n/albrava_en.ts and rebuild.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QCoreApplication;
class QLocale;

namespace i18n {

enum class Language { Chinese, English };

// Reads one environment variable; null when it is not set.
using Environment = std::function<const char*(const char*)>;

// ALBRAVA_LANG=zh|en decides; else the message locale (LC_ALL, then LC_MESSAGES, then LANG, the first
// one set): Chinese for zh…, English for any other or none.
Language ChooseLanguage(const Environment& env);
Language ChooseLanguage();

// Makes Tr() speak `language`. False when its translation cannot be loaded (Tr then gives the Chinese).
bool UseLanguage(Language language);
Language CurrentLanguage();

// `source` in the current language; `context` groups texts as the translation file does.
std::string Tr(const char* context, const char* source);
// The same with %1, %2… filled from VALUES in one pass, so that a value holding "%1" stays as it is.
std::string Tr(const char* context, const char* source, const std::vector<std::string>& values);

// Gives the application's tr() the current language.
void InstallProgramTranslator(QCoreApplication& app);

// The locale whose translations Qt's own dialogs should use: the current language, whatever the region.
QLocale LanguageLocale();

}  // namespace i18n
