#include "ui/QtTranslations.h"

#include "texts/ResourceLocalizer.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace kalmira {
namespace {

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
    auto translator = std::make_unique<QTranslator>();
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
