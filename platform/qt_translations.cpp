/*
 * Loads Qt's zh_CN qtbase translation into a named translator parented to the running application,
 * so a repeat call finds it by name instead of installing another.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora::platform {

bool InstallChineseQtTranslation() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return false;
  const QString name = QStringLiteral("velmora-qtbase-zh_CN");
  // A translator with this name exists only after an earlier call; it is empty when that call's
  // load failed.
  if (const auto* installed = application->findChild<QTranslator*>(name)) {
    return !installed->isEmpty();
  }
  // Owned by the application, so it is installed for the application's life.
  auto* translator = new QTranslator(application);
  translator->setObjectName(name);
  const bool loaded =
      translator->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  return loaded && QCoreApplication::installTranslator(translator);
}

}  // namespace velmora::platform
