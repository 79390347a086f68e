// Qt's own texts in the window's language.
#pragma once

namespace velmora::platform {

// Installs Qt's Chinese (zh_CN) translation of its own texts in the running
// application, whatever the system's language, since every text of the
// program is Chinese: the OK and Cancel of a message box read 确定 and 取消,
// an edit box's context menu 撤销, 复制, 粘贴... The translation is read from
// Qt's translations directory (Debian: qt6-translations-l10n). False, with
// Qt's texts left in English, when no application exists yet or the file is
// missing or unreadable. A second call does nothing and says whether the
// first one succeeded.
bool InstallChineseQtTranslation();

}  // namespace velmora::platform
