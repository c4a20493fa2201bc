#pragma once
// Files a page downloads go into the user's download folder, under a name of
// the shell's choosing that never replaces a file already there; they are
// never opened or made executable. The desktop is told when one is saved.

#include <QObject>
#include <QPointer>
#include <QString>

class CNotifications;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

class CDownloads : public QObject {
  Q_OBJECT
 public:
  CDownloads(QWebEngineProfile* profile, CNotifications* notifications, QObject* parent);

  // The XDG download folder (user-dirs.dirs), else ~/Downloads.
  static QString DownloadFolder();

  // Downloads that start from now on are refused.
  void SetClosing() { m_closing = true; }

 private:
  void OnDownloadRequested(QWebEngineDownloadRequest* download);
  void OnFinished(QWebEngineDownloadRequest* download, const QString& path);

  QPointer<CNotifications> m_notifications;
  bool m_closing = false;
};
