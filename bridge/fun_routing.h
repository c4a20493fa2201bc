#pragma once
// The host end of the page bridge; its page-side half is bridge/bridge.js.
// A call is a "vantrel:<name>?<entries>" address that reaches Call() by one
// of two synchronous paths from any frame: a JavaScript prompt carrying the
// address (answered by BrowserPage through AnswerPrompt), or a request on the
// scheme where prompts are suppressed. Swapping the transport touches only
// these files and the prompt hook.
//
// Anything on the page can request a "vantrel:" address (an image, a style
// sheet, a frame, a link), scripts or not. A request therefore counts only
// when it carries this run's call key, which exists in nothing but the
// injected bridge script: "vantrel:<key>/<name>?<entries>".

#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/exec_message.h"

class CPortalScreenShare;
class QWebEnginePage;
class QWebEngineProfile;

// Who made a call, as the engine tells it: the page, and the serialised
// origin of the frame whose script called. A request on the scheme names
// neither.
struct BridgeCaller {
  QWebEnginePage* page = nullptr;
  QString origin;
};

// Receives the page's "exec" messages: true when the message was accepted.
using ExecReceiver = std::function<bool(const std::vector<vantrel::ExecEntry>&)>;

class CCef_FunRouting : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  static constexpr const char* kScheme = "vantrel";
  // Marks a prompt as a bridge call; no page text starts a prompt with it by chance.
  static constexpr char16_t kPromptMark = u'\u0001';

  // Must run before QApplication exists.
  static void RegisterScheme();

  explicit CCef_FunRouting(QObject* parent = nullptr);

  void Install(QWebEngineProfile* profile);
  // The bridge script with this run's call key put in for kKeyPlaceholder.
  QString KeyedBridgeSource(QString source) const;
  static constexpr const char* kKeyPlaceholder = "@VANTREL_CALL_KEY@";
  void SetReceiver(ExecReceiver receiver) { m_receiver = std::move(receiver); }
  // Where the page's screen sharing goes instead of the engine's capturer
  // (client/portal_screen_share.h): set on Wayland desktops only, and then
  // the bridge script wraps getDisplayMedia (kScreenSharePlaceholder).
  static constexpr const char* kScreenSharePlaceholder = "@VANTREL_SCREEN_SHARE@";
  void SetScreenShare(CPortalScreenShare* share) { m_screenShare = share; }
  // Asked before each share, with the page that asks (null when the call came
  // as a request, which names no page): true when the user acted there, and
  // that action is then spent on this share.
  void SetScreenGate(std::function<bool(QWebEnginePage*)> gate) { m_screenGate = std::move(gate); }
  CPortalScreenShare* ScreenShare() const { return m_screenShare; }

  // A prompt whose message is kPromptMark and the address's length, with the
  // address as its default text.
  static bool IsPromptCall(const QString& message);
  // No address the bridge sends is longer: its arguments within the size
  // limit, the scheme, the name and the '?'.
  static constexpr std::size_t kMaxPromptAddressChars = vantrel::kMaxBridgeRequestBytes + 64;
  // `caller` is the page and frame whose script prompted.
  std::string AnswerPrompt(const QString& message, const QString& address, const BridgeCaller& caller = {});

  // The answer for a bridge call address, or nothing when it is not one.
  std::optional<std::string> Call(std::string_view address, const BridgeCaller& caller = {});

  // The answer for one bridge call: `name` is the function, `query` the
  // encoded argument list. Returns the JSON text of [status, txt, json].
  std::string Execute(std::string_view name, std::string_view query, const BridgeCaller& caller = {});

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  vantrel::BridgeAnswer HandleExec(const std::vector<vantrel::ExecEntry>& entries);

  // Random for each run; never shown to the page other than inside the bridge.
  const std::string m_callKey;
  ExecReceiver m_receiver;
  CPortalScreenShare* m_screenShare = nullptr;
  std::function<bool(QWebEnginePage*)> m_screenGate;
  unsigned long long m_received = 0;
};
