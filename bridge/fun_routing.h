#pragma once
// The host end of the page bridge. Every script context reaches it through the
// "vantrel:" scheme with a synchronous XMLHttpRequest (the one transport that
// answers synchronously from every frame, cross-origin ones included); the
// page-side half lives in bridge/bridge.js. Swapping the transport touches
// only these two files.

#include <QPointer>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/exec_message.h"

class QWebEngineProfile;

// Receives the page's "exec" messages: true when the message was accepted.
using ExecReceiver = std::function<bool(const std::vector<vantrel::ExecEntry>&)>;

class CCef_FunRouting : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  static constexpr const char* kScheme = "vantrel";

  // Must run before QApplication exists.
  static void RegisterScheme();

  explicit CCef_FunRouting(QObject* parent = nullptr);

  void Install(QWebEngineProfile* profile);
  void SetReceiver(ExecReceiver receiver) { m_receiver = std::move(receiver); }

  // The answer for one bridge call: `name` is the function, `query` the
  // encoded argument list. Returns the JSON text of [status, txt, json].
  std::string Execute(std::string_view name, std::string_view query);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  vantrel::BridgeAnswer HandleExec(const std::vector<vantrel::ExecEntry>& entries);

  ExecReceiver m_receiver;
  unsigned long long m_received = 0;
};
