#include "ui/QtTranslations.h"

#include "texts/ResourceLocalizer.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace kalmira {
namespace {

// Qt names the standard buttons' texts in the context QPlatformTheme; a
// translation made before that context existed (the Slovak one) has the same
// texts under QDialogButtonBox, where they stood before.
class StandardButtonsTranslator final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        const QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (text.isEmpty() && context != nullptr && qstrcmp(context, "QPlatformTheme") == 0)
            return QTranslator::translate("QDialogButtonBox", sourceText, disambiguation, n);
        return text;
    }
};

std::unique_ptr<QTranslator> loaded;

} // namespace

void loadQtTranslations()
{
    unloadQtTranslations();
    QLocale::Language language = QLocale::English;
    if (languageBase == 1000)
        language = QLocale::Czech;
    else if (languageBase == 3000)
        language = QLocale::Slovak;
    if (language == QLocale::English)
        return;
    auto translator = std::make_unique<StandardButtonsTranslator>();
    // "qt" is the catalogue that names the modules' own (qtbase and the rest).
    if (!translator->load(QLocale(language), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    loaded = std::move(translator);
}

void unloadQtTranslations()
{
    if (loaded)
        QCoreApplication::removeTranslator(loaded.get());
    loaded.reset();
}

} // namespace kalmira
