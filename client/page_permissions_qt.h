#pragma once
// The engine's permission requests, the same on every Qt the shell builds
// with. Qt 6.8 replaced the feature-permission API (featurePermissionRequested,
// setFeaturePermission) with QWebEnginePermission; which one is used is
// decided here and nowhere else.

#include <QUrl>
#include <QtGlobal>

#include <functional>

#include "client/page_permission.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#else
#include <QPointer>
#include <QWebEnginePage>
#endif

class QObject;
class QWebEnginePage;
class QWebEngineProfile;

// One request of a page, answered once with Grant() or Deny(). A copy answers
// the same request; answering a request whose page has gone does nothing.
class PagePermission {
 public:
  vantrel::PageFeature Feature() const;
  QUrl Origin() const;
  void Grant() const;
  void Deny() const;

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  explicit PagePermission(QWebEnginePermission permission) : m_permission(std::move(permission)) {}

 private:
  QWebEnginePermission m_permission;
#else
  PagePermission(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature)
      : m_page(page), m_origin(origin), m_feature(feature) {}

 private:
  QPointer<QWebEnginePage> m_page;
  QUrl m_origin;
  QWebEnginePage::Feature m_feature;
#endif
};

// Every permission request of `page` comes to `onRequest`, for as long as
// `context` lives.
void WatchPermissionRequests(QWebEnginePage* page, QObject* context,
                             std::function<void(const PagePermission&)> onRequest);

// No answer outlives its request: the page asks again next time, and the
// shell decides again. (Qt 6.8 would otherwise keep grants for the session.)
void AskEveryTime(QWebEngineProfile* profile);
