/*
 * Puts Qt's built-in texts into the interface language through a translator that wraps Qt's
 * Russian catalogue. A lookup goes from Qt's source text to Russian and from there, for other
 * languages, through the phrase table. The language is read on every lookup, so a change needs no
 * new installation, and the translator belongs to the application object.
 */
#include "ui/common/qt_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/phrase_table.h"
#include "ui/common/runtime_translate.h"

namespace korvella {
namespace {

constexpr const char* kTranslatorName = "KorvellaQtTexts";

class QtTextsTranslator : public QTranslator {
  public:
    explicit QtTextsTranslator(QObject* parent) : QTranslator(parent) {}

    bool load_russian() {
        // Beside the program where an installer ships it (Windows), else Qt's own folder.
        const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
        for (const QString& folder : folders)
            if (russian_.load(QStringLiteral("qtbase_ru"), folder)) return true;
        return false;
    }

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        const QString russian = russian_.translate(context, source, disambiguation, n);
        // An empty result means the catalogue lacks the text; passing it on lets Qt try other
        // translators and then its source text.
        if (russian.isEmpty()) return russian;
        const std::string language = runtime_language();
        if (language == "ru") return russian;
        // Mnemonics belong to the Russian words; the other languages go without them.
        QString plain = russian;
        // A doubled ampersand is a literal one, so it is parked as \x01 while the single ones are
        // removed: "&A && B" becomes "A && B".
        plain.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        plain.replace(QLatin1Char('\x01'), QStringLiteral("&&"));
        return QString::fromStdString(translate_text(language, plain.toStdString()));
    }

    // This object loads nothing into its own base, which would therefore report itself empty; the
    // wrapped catalogue has to answer.
    bool isEmpty() const override { return russian_.isEmpty(); }

  private:
    QTranslator russian_;
};

}  // namespace

bool install_qt_texts(QCoreApplication& app) {
    if (app.findChild<QTranslator*>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly)) return true;
    auto* translator = new QtTextsTranslator(&app);
    translator->setObjectName(QLatin1String(kTranslatorName));
    if (!translator->load_russian()) {
        // Deleting it also takes it off the application's children, so a later call finds no
        // leftover and tries to load again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace korvella
