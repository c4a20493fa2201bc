/*
 * Asks the user for files or a folder on behalf of a page and returns the chosen paths, or an
 * empty list. Choose sets up a QFileDialog for the requested mode, turns the page's accept list
 * into name filters through Patterns, and lets CPageDialogs run it. The folder of a successful
 * choice is kept in the object and is where the next dialog opens.
 */
#include "client/file_chooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSet>

#include "client/page_dialogs.h"

Q_LOGGING_CATEGORY(lcFiles, "vantrel.files", QtWarningMsg)

namespace {

// QFileDialog takes the patterns from the parentheses, as in "(*.pdf *.png)", so a translation has
// to keep both them and %1.
constexpr const char* kAcceptedFiles = QT_TRANSLATE_NOOP("FileChooser", "Files this page accepts (%1)");
constexpr const char* kAllFiles = QT_TRANSLATE_NOOP("FileChooser", "All files (*)");

QString Tr(const char* text) { return QCoreApplication::translate("FileChooser", text); }

// The name patterns of the page's accept list: ".pdf", "image/png",
// "image/*". Empty when it names nothing the desktop knows.
QStringList Patterns(const QStringList& accepted) {
  QMimeDatabase mimes;
  QStringList patterns;
  auto add = [&patterns](const QStringList& globs) {
    for (const QString& glob : globs) {
      if (!patterns.contains(glob)) patterns << glob;
    }
  };
  for (const QString& entry : accepted) {
    const QString item = entry.trimmed().toLower();
    // A lone "." is no extension; it falls through to the type lookup, which adds nothing for a
    // name it does not know.
    if (item.startsWith(QLatin1Char('.')) && item.size() > 1) {
      add({QLatin1Char('*') + item});
    } else if (item.endsWith(QLatin1String("/*"))) {
      const QString prefix = item.chopped(1);
      for (const QMimeType& type : mimes.allMimeTypes()) {
        if (type.name().startsWith(prefix)) add(type.globPatterns());
      }
    } else if (const QMimeType type = mimes.mimeTypeForName(item); type.isValid()) {
      add(type.globPatterns());
    }
  }
  return patterns;
}

}  // namespace

CFileChooser::CFileChooser(CPageDialogs* dialogs, QObject* parent) : QObject(parent), m_dialogs(dialogs) {}

QStringList CFileChooser::Choose(QWebEnginePage* page, QWidget* window, QWebEnginePage::FileSelectionMode mode,
                                 const QStringList& acceptedMimeTypes) {
  if (!m_dialogs || m_dialogs->Closing()) return {};
  // The remembered folder may have been removed or unmounted since the last choice, so it is
  // checked again each time.
  const QString folder = !m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir() ? m_lastFolder : QDir::homePath();
  auto* dialog = new QFileDialog(window, QString(), folder);
  switch (mode) {
    case QWebEnginePage::FileSelectOpen:
      dialog->setFileMode(QFileDialog::ExistingFile);
      break;
    case QWebEnginePage::FileSelectOpenMultiple:
      dialog->setFileMode(QFileDialog::ExistingFiles);
      break;
    case QWebEnginePage::FileSelectUploadFolder:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
      break;
    case QWebEnginePage::FileSelectSave:
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      dialog->setFileMode(QFileDialog::AnyFile);
      break;
  }
  if (mode != QWebEnginePage::FileSelectUploadFolder) {
    // As in Chromium: the page's types first, every file a choice away.
    const QStringList patterns = Patterns(acceptedMimeTypes);
    QStringList filters;
    if (!patterns.isEmpty()) filters << Tr(kAcceptedFiles).arg(patterns.join(QLatin1Char(' ')));
    filters << Tr(kAllFiles);
    dialog->setNameFilters(filters);
  }
  // The dialog is a child of `window` and can be deleted with it while Run is still going. `alive`
  // is then null: no result is read, and the delete below does nothing.
  QPointer<QFileDialog> alive(dialog);
  const bool answered = m_dialogs->Run(dialog, page);
  QStringList chosen;
  if (answered && alive && alive->result() == QDialog::Accepted) chosen = alive->selectedFiles();
  delete alive.data();
  if (chosen.isEmpty()) return {};
  const QFileInfo first(chosen.first());
  // A chosen folder is remembered itself, a file by the folder it is in: "/a/b/c.txt" leaves
  // "/a/b".
  m_lastFolder = mode == QWebEnginePage::FileSelectUploadFolder ? first.absoluteFilePath() : first.absolutePath();
  qCDebug(lcFiles) << "chosen" << chosen.size() << "in" << m_lastFolder;
  return chosen;
}
