#pragma once
// Files a page downloads go into the user's download folder, under a name of
// the shell's choosing that never replaces a file already there; they are
// never opened or made executable. The desktop is told when one is saved.

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class CNotifications;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

class CDownloads : public QObject {
  Q_OBJECT
 public:
  CDownloads(QWebEngineProfile* profile, CNotifications* notifications, QObject* parent);

  // The XDG download folder (user-dirs.dirs), else ~/Downloads.
  static QString DownloadFolder();

  // The window goes: downloads still running are cancelled and leave nothing
  // behind; those that start from now on are refused.
  void SetClosing();

 private:
  void OnDownloadRequested(QWebEngineDownloadRequest* download);
  void OnFinished(QWebEngineDownloadRequest* download, const QString& path);
  void OnInterrupted(QWebEngineDownloadRequest* download, const QString& path);

  struct Running {
    QPointer<QWebEngineDownloadRequest> download;
    QString path;
  };
  std::vector<Running> m_running;
  QPointer<CNotifications> m_notifications;
  bool m_closing = false;
};
