#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

class CPageDialogs;

// The file dialog of <input type=file>: the platform theme's native dialog
// where it has one, else Qt's own; opening in the folder last used in this
// call, or the user's home; one of the page's dialogs. One per call.
class CFileChooser : public QObject {
  Q_OBJECT
 public:
  CFileChooser(CPageDialogs* dialogs, QObject* parent);

  // The files (or the folder) chosen for `page`; none when the user cancels,
  // the page goes on or the window closes.
  QStringList Choose(QWebEnginePage* page, QWidget* window, QWebEnginePage::FileSelectionMode mode,
                     const QStringList& acceptedMimeTypes);

 private:
  QPointer<CPageDialogs> m_dialogs;
  QString m_lastFolder;  // of this call only: nothing is kept after it
};
