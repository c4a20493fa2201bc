#include "client/downloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "client/download_name.h"
#include "client/notifications.h"

namespace {

constexpr const char* kSavedTitle = QT_TRANSLATE_NOOP("Downloads", "Download saved");
constexpr const char* kFailedTitle = QT_TRANSLATE_NOOP("Downloads", "Download failed");
// %1 the file's name, %2 its folder.
constexpr const char* kSavedIn = QT_TRANSLATE_NOOP("Downloads", "%1 in %2");

QString Tr(const char* text) { return QCoreApplication::translate("Downloads", text); }
// The engine writes to this beside the final name, then renames it.
constexpr const char* kPartialSuffix = ".download";

// Creates `path` empty, only if nothing (not even a dangling link) is there:
// the name is then the download's, whatever else starts meanwhile.
enum class Reserve { Taken, Exists, Failed };
Reserve ReservePath(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (QFileInfo::exists(path + QString::fromUtf8(kPartialSuffix))) return Reserve::Exists;
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Reserve::Exists : Reserve::Failed;
  ::close(fd);
  return Reserve::Taken;
}

// The reservation is ours and still empty: nothing of the user's is removed.
void DropReservation(const QString& path) {
  const QFileInfo info(path);
  if (info.isFile() && !info.isSymLink() && info.size() == 0) QFile::remove(path);
}

// What the engine wrote of a download it gave up on; it keeps it for a resume
// that never comes here.
void DropPartial(const QString& path) {
  const QString partial = path + QString::fromUtf8(kPartialSuffix);
  const QFileInfo info(partial);
  if (info.isFile() && !info.isSymLink()) QFile::remove(partial);
}

}  // namespace

CDownloads::CDownloads(QWebEngineProfile* profile, CNotifications* notifications, QObject* parent)
    : QObject(parent), m_notifications(notifications) {
  connect(profile, &QWebEngineProfile::downloadRequested, this, &CDownloads::OnDownloadRequested);
}

QString CDownloads::DownloadFolder() {
  // Reads XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs; ~/Downloads without it.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Downloads");
  return QDir::cleanPath(folder);
}

void CDownloads::OnDownloadRequested(QWebEngineDownloadRequest* download) {
  // Not accepted here means cancelled by the engine.
  if (m_closing || !download) return;
  const QString folder = DownloadFolder();
  QString suggested = download->suggestedFileName();
  if (suggested.isEmpty()) suggested = download->downloadFileName();
  const std::string base = vantrel::SafeDownloadName(suggested.toStdString());
  const QString shownName = QString::fromStdString(base);
  if (!QDir().mkpath(folder)) {
    if (m_notifications) m_notifications->ShowMessage(Tr(kFailedTitle), shownName);
    return;
  }

  QString name;
  for (int number = 0; number <= vantrel::kMaxDownloadNameNumber && name.isEmpty(); ++number) {
    const QString candidate = QString::fromStdString(vantrel::NumberedDownloadName(base, number));
    const Reserve result = ReservePath(folder + QLatin1Char('/') + candidate);
    if (result == Reserve::Taken) name = candidate;
    if (result == Reserve::Failed) break;
  }
  if (name.isEmpty()) {
    if (m_notifications) m_notifications->ShowMessage(Tr(kFailedTitle), shownName);
    return;
  }

  const QString path = folder + QLatin1Char('/') + name;
  // The folder first: setting it makes the engine choose a name of its own again.
  download->setDownloadDirectory(folder);
  download->setDownloadFileName(name);
  connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, path] {
    if (download->isFinished()) OnFinished(download, path);
  });
  // An interruption the user could resume in a browser (a full disk, a lost
  // connection) does not finish the download: the engine deletes the partial
  // file and waits. Nothing here resumes, so it has failed now.
  connect(download, &QWebEngineDownloadRequest::stateChanged, this,
          [this, download, path](QWebEngineDownloadRequest::DownloadState state) {
    if (state == QWebEngineDownloadRequest::DownloadInterrupted && !download->isFinished()) {
      OnInterrupted(download, path);
    }
  });
  m_running.push_back({download, path});
  download->accept();
}

void CDownloads::SetClosing() {
  m_closing = true;
  // The engine would drop them with the profile without a word; the names
  // they held would stay behind as empty files.
  for (const Running& running : std::exchange(m_running, {})) {
    if (!running.download || running.download->isFinished()) continue;
    running.download->disconnect(this);
    running.download->cancel();
    DropReservation(running.path);
  }
}

void CDownloads::OnInterrupted(QWebEngineDownloadRequest* download, const QString& path) {
  download->disconnect(this);
  std::erase_if(m_running, [download](const Running& running) { return running.download == download; });
  download->cancel();
  DropPartial(path);
  DropReservation(path);
  if (!m_closing && m_notifications) {
    m_notifications->ShowMessage(QString::fromUtf8(kFailedTitle), QFileInfo(path).fileName());
  }
}

void CDownloads::OnFinished(QWebEngineDownloadRequest* download, const QString& path) {
  std::erase_if(m_running, [download](const Running& running) { return running.download == download; });
  const QString name = QFileInfo(path).fileName();
  if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
    // Saved, never run: whatever the engine made of the mode, no execute bits.
    QFile::setPermissions(path, QFile::permissions(path) & ~(QFile::ExeOwner | QFile::ExeUser |
                                                             QFile::ExeGroup | QFile::ExeOther));
    if (m_notifications) {
      m_notifications->ShowMessage(Tr(kSavedTitle), Tr(kSavedIn).arg(name, QFileInfo(path).absolutePath()));
    }
    return;
  }
  DropReservation(path);
  if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted && !m_closing && m_notifications) {
    m_notifications->ShowMessage(Tr(kFailedTitle), name);
  }
}
