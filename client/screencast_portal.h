#pragma once
// The desktop's screen-sharing service (xdg-desktop-portal's ScreenCast) on
// the session bus: the desktop's own picker asks the user which screen or
// window to share, and the portal hands over a PipeWire connection that
// carries only the chosen source. Every step is a request whose answer comes
// later as a Response signal on a path the caller can foresee, so each answer
// is listened for before its request goes out.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

enum class ScreencastFailure {
  NoPortal,   // no bus or no ScreenCast service: nothing was asked
  Cancelled,  // the user said no in the picker, or closed it
  Failed,     // the portal could not share what was chosen
};

class CScreencastPortal : public QObject {
  Q_OBJECT
 public:
  CScreencastPortal(const QDBusConnection& bus, QObject* parent);
  // Closes the portal session still open.
  ~CScreencastPortal() override;

  // Puts the desktop's picker up; answered by Started or Failed.
  void Start();
  // Ends the sharing from this side; no signal follows.
  void Stop();

 Q_SIGNALS:
  // `pipeWireFd` is the receiver's to close; `node` is the chosen source's
  // stream on it.
  void Started(int pipeWireFd, uint node);
  void Failed(ScreencastFailure reason, const QString& detail);
  // The desktop ended the session (the user stopped it there, or the source went).
  void Ended();

 private Q_SLOTS:
  void OnResponse(uint code, const QVariantMap& results);
  void OnSessionClosed();

 private:
  enum class Step { Idle, CreateSession, SelectSources, Start, Running };
  // Sends `method` on the ScreenCast interface with `options` plus a fresh
  // handle token, listening first for its Response.
  void Request(Step step, const QString& method, QList<QVariant> arguments, QVariantMap options);
  void Fail(ScreencastFailure reason, const QString& detail);
  void OpenRemote(uint node);
  void Forget();

  QDBusConnection m_bus;
  Step m_step = Step::Idle;
  QString m_requestPath;
  QString m_sessionPath;
  uint m_tokens = 0;
};
