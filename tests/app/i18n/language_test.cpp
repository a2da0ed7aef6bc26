// Which language the environment chooses, and that the English translation covers every marked text.
#include "app/i18n/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>

#include "app/production/production.h"
#include "app/store/helpers.h"
#include "app/transitions/effects.h"

using i18n::Language;

namespace {

// Switches the program back to Chinese after a test, as the other tests expect.
struct LanguageTest : ::testing::Test {
    // The language is state of the whole process, and gtest runs TearDown even when an ASSERT ends
    // the test early.
    void TearDown() override { i18n::UseLanguage(Language::Chinese); }
};

}  // namespace

TEST(Language, ChosenFromTheEnvironment) {
    const struct {
        // A name missing from the map is an unset variable; one mapped to "" is set but empty.
        // Both kinds occur in the table.
        std::map<std::string, std::string> env;
        Language expected;
    } cases[] = {
        {{}, Language::English},
        {{{"LANG", "C"}}, Language::English},
        {{{"LANG", "C.UTF-8"}}, Language::English},
        {{{"LANG", "en_US.UTF-8"}}, Language::English},
        {{{"LANG", "de_DE.UTF-8"}}, Language::English},
        {{{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        {{{"LANG", "zh_TW.Big5"}}, Language::Chinese},
        {{{"LANG", "zh"}}, Language::Chinese},
        {{{"LANG", "zh_CN@pinyin"}}, Language::Chinese},
        // LC_ALL overrides LC_MESSAGES, which overrides LANG; an empty one counts as not set.
        {{{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US"}, {"LANG", "en_US.UTF-8"}}, Language::Chinese},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, Language::Chinese},
        {{{"LC_MESSAGES", "C"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {{{"LC_MESSAGES", ""}, {"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        // ALBRAVA_LANG decides over every locale; a value it does not know is passed over.
        {{{"ALBRAVA_LANG", "en"}, {"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {{{"ALBRAVA_LANG", "zh"}, {"LC_ALL", "en_US.UTF-8"}}, Language::Chinese},
        {{{"ALBRAVA_LANG", "zh"}}, Language::Chinese},
        {{{"ALBRAVA_LANG", "en_GB"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {{{"ALBRAVA_LANG", "fr"}, {"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        {{{"ALBRAVA_LANG", ""}, {"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
    };
    for (const auto& c : cases) {
        // ChooseLanguage takes its variables through a lookup function, so the table stands in for
        // the environment and the real one is not touched. The pointers returned stay valid
        // because the maps live in `cases` for the whole test.
        const Language chosen = i18n::ChooseLanguage([&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        std::string shown;
        for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
        EXPECT_EQ(chosen, c.expected) << shown;
    }
}

// Walks the translation file and looks up each source text in its context, so a text added there
// without English fails by name.
TEST_F(LanguageTest, EveryTextOfTheTranslationFileHasItsEnglish) {
    ASSERT_TRUE(i18n::UseLanguage(Language::English));
    // Needs ROK_SOURCE_DIR in the environment, naming the folder that holds app/.
    QFile file(
        QString::fromStdString(std::string(std::getenv("ROK_SOURCE_DIR")) + "/app/i18n/albrava_en.ts"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::string context;
    int texts = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // The context's name comes before its messages in a .ts file, so it is kept for all the
        // sources that follow. readElementText moves on to the closing tag, which still has the
        // name "name", so the check below skips to the next element.
        if (xml.name() == u"name") context = xml.readElementText().toStdString();
        if (xml.name() != u"source") continue;
        const std::string source = xml.readElementText().toStdString();
        const QString english = QString::fromStdString(i18n::Tr(context.c_str(), source.c_str()));
        // One character from U+4E00 to U+9FFF is enough to count as untranslated. Full-width
        // punctuation such as U+FF1A lies outside this range and is not noticed.
        const bool chinese = std::any_of(english.begin(), english.end(),
                                         [](QChar ch) { return ch >= u'\u4e00' && ch <= u'\u9fff'; });
        EXPECT_FALSE(chinese) << context << ": " << source << " has no English";
        ++texts;
    }
    // atEnd is also true after a parse error, so without this check a damaged file would end the
    // loop early and pass on the texts before the damage.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Keeps the test from passing on an empty or nearly empty file: more texts than there are
    // effects must have been seen.
    EXPECT_GT(texts, EffectCount);
}

TEST_F(LanguageTest, SharedTextsFollowTheLanguage) {
    ASSERT_TRUE(i18n::UseLanguage(Language::English));
    EXPECT_EQ(i18n::CurrentLanguage(), Language::English);
    // The English effect names are the table's own.
    EXPECT_EQ(pub::EffectName(0), RandomEffectName);
    // Effect numbers start at 1 and the table at 0, since number 0 is the random effect.
    for (int n = 1; n <= EffectCount; ++n) EXPECT_EQ(pub::EffectName(n), Effects[n - 1].Name) << n;
    EXPECT_EQ(pub::EffectListText(5), "005 Reveal from right");
    // 1000 of 2504 is 39.9 percent, so the figure is cut down and not rounded.
    EXPECT_EQ(albrava::ProgressFirstLine(3, 1000, 2504), "Progress: 39%");
    // 3725 is 1 × 3600 + 2 × 60 + 5.
    EXPECT_EQ(pub::SecondsToText(3725), "01 h 02 min 05 s");

    ASSERT_TRUE(i18n::UseLanguage(Language::Chinese));
    EXPECT_EQ(pub::EffectName(5), "由右侧渐铺至左");
    EXPECT_EQ(albrava::ProgressFirstLine(3, 1000, 2504), "完成进度：39%");
    EXPECT_EQ(pub::SecondsToText(3725), "01 时 02 分 05 秒");
}

TEST_F(LanguageTest, TheApplicationFollowsTheLanguage) {
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "language_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Translates afresh on each call, so the same source text shows whichever translator is
    // installed at that moment.
    const auto progress = [] { return QCoreApplication::translate("production", "完成进度："); };

    ASSERT_TRUE(i18n::UseLanguage(Language::English));
    i18n::InstallProgramTranslator(app);
    EXPECT_EQ(progress(), "Progress: ");
    EXPECT_EQ(i18n::LanguageLocale().language(), QLocale::English);

    ASSERT_TRUE(i18n::UseLanguage(Language::Chinese));
    // Installing again after the switch must also stop the English translator from answering; the
    // Chinese source text then comes back as it is.
    i18n::InstallProgramTranslator(app);
    EXPECT_EQ(progress(), "完成进度：");
    EXPECT_EQ(i18n::LanguageLocale().language(), QLocale::Chinese);
}
