/*
 * Turns the engine's permission requests into the shell's own PageFeature values and carries the
 * answer back, in two variants of which the Qt version selects one. The signal connected in
 * WatchPermissionRequests wraps each request in a PagePermission and passes it to the callback;
 * whoever holds that object asks it for feature and origin and ends with Grant() or Deny(). From
 * Qt 6.8 the wrapper holds the engine's permission object, before that the page, origin and
 * feature needed to answer through the page.
 */
#include "client/page_permissions_qt.h"

#include <QObject>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

namespace {

vantrel::PageFeature PageFeatureOf(QWebEnginePermission::PermissionType type) {
  using Type = QWebEnginePermission::PermissionType;
  switch (type) {
    case Type::MediaAudioCapture: return vantrel::PageFeature::AudioCapture;
    case Type::MediaVideoCapture: return vantrel::PageFeature::VideoCapture;
    case Type::MediaAudioVideoCapture: return vantrel::PageFeature::AudioVideoCapture;
    case Type::DesktopVideoCapture: return vantrel::PageFeature::DesktopVideoCapture;
    case Type::DesktopAudioVideoCapture: return vantrel::PageFeature::DesktopAudioVideoCapture;
    case Type::Notifications: return vantrel::PageFeature::Notifications;
    case Type::Geolocation: return vantrel::PageFeature::Geolocation;
    case Type::MouseLock: return vantrel::PageFeature::MouseLock;
    case Type::ClipboardReadWrite: return vantrel::PageFeature::ClipboardReadWrite;
    case Type::LocalFontsAccess: return vantrel::PageFeature::LocalFontsAccess;
    case Type::Unsupported: break;
  }
  // Unsupported, and a type this switch does not know, become Other, which DecidePermission
  // denies: an unknown request is refused, not let through.
  return vantrel::PageFeature::Other;
}

}  // namespace

vantrel::PageFeature PagePermission::Feature() const { return PageFeatureOf(m_permission.permissionType()); }
QUrl PagePermission::Origin() const { return m_permission.origin(); }
// Answers only while the engine still counts the permission as valid, so a late answer has no
// effect.
void PagePermission::Grant() const {
  if (m_permission.isValid()) m_permission.grant();
}
void PagePermission::Deny() const {
  if (m_permission.isValid()) m_permission.deny();
}

void WatchPermissionRequests(QWebEnginePage* page, QObject* context,
                             std::function<void(const PagePermission&)> onRequest) {
  // With context as the receiver, the connection ends when either the page or context is
  // destroyed, so the callback may use what context owns.
  QObject::connect(page, &QWebEnginePage::permissionRequested, context,
                   [onRequest = std::move(onRequest)](QWebEnginePermission permission) {
                     onRequest(PagePermission(std::move(permission)));
                   });
}

void AskEveryTime(QWebEngineProfile* profile) {
  profile->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
}

#else

namespace {

vantrel::PageFeature PageFeatureOf(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return vantrel::PageFeature::AudioCapture;
    case QWebEnginePage::MediaVideoCapture: return vantrel::PageFeature::VideoCapture;
    case QWebEnginePage::MediaAudioVideoCapture: return vantrel::PageFeature::AudioVideoCapture;
    case QWebEnginePage::DesktopVideoCapture: return vantrel::PageFeature::DesktopVideoCapture;
    case QWebEnginePage::DesktopAudioVideoCapture: return vantrel::PageFeature::DesktopAudioVideoCapture;
    case QWebEnginePage::Notifications: return vantrel::PageFeature::Notifications;
    case QWebEnginePage::Geolocation: return vantrel::PageFeature::Geolocation;
    case QWebEnginePage::MouseLock: return vantrel::PageFeature::MouseLock;
  }
  return vantrel::PageFeature::Other;
}

}  // namespace

vantrel::PageFeature PagePermission::Feature() const { return PageFeatureOf(m_feature); }
QUrl PagePermission::Origin() const { return m_origin; }
// The page pointer reads null once the page is destroyed. Origin and feature go back exactly as
// the signal gave them, since setFeaturePermission finds the request by these two.
void PagePermission::Grant() const {
  if (m_page) m_page->setFeaturePermission(m_origin, m_feature, QWebEnginePage::PermissionGrantedByUser);
}
void PagePermission::Deny() const {
  if (m_page) m_page->setFeaturePermission(m_origin, m_feature, QWebEnginePage::PermissionDeniedByUser);
}

void WatchPermissionRequests(QWebEnginePage* page, QObject* context,
                             std::function<void(const PagePermission&)> onRequest) {
  // The captured page is the sender, so it is alive whenever the lambda runs. PagePermission then
  // keeps it in a QPointer, because the answer may come long after the signal.
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, context,
                   [page, onRequest = std::move(onRequest)](const QUrl& origin, QWebEnginePage::Feature feature) {
                     onRequest(PagePermission(page, origin, feature));
                   });
}

// Qt before 6.8 has no policy to set: media requests ask each time there.
void AskEveryTime(QWebEngineProfile*) {}

#endif
