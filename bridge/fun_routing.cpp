#include "bridge/fun_routing.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "bridge/bridge_log.h"
#include "client/portal_screen_share.h"

Q_LOGGING_CATEGORY(lcBridge, "vantrel.bridge", QtWarningMsg)

namespace {

// Long page texts are shortened in the log; the host still gets them whole.
QString LogText(const vantrel::ExecEntry& entry) {
  if (!entry) return QStringLiteral("null");
  constexpr std::size_t kShown = 200;
  QString text = QString::fromUtf8(entry->data(), static_cast<qsizetype>(std::min(entry->size(), kShown)));
  QString quoted = QString::fromStdString(vantrel::JsonString(text.toStdString()));
  if (entry->size() > kShown) quoted += QStringLiteral("...(%1 bytes)").arg(entry->size());
  return quoted;
}

std::string NewCallKey() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  std::string key;
  for (const quint32 word : words) key += QByteArray::number(word, 16).rightJustified(8, '0').toStdString();
  return key;
}

// Compares the whole key whatever the text, so a guess learns nothing from the time taken.
bool StartsWithKey(std::string_view text, std::string_view key) {
  if (text.size() < key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(text[i] ^ key[i]);
  return diff == 0;
}

}  // namespace

void CCef_FunRouting::RegisterScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

CCef_FunRouting::CCef_FunRouting(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_callKey(NewCallKey()) {}

QString CCef_FunRouting::KeyedBridgeSource(QString source) const {
  source.replace(QLatin1String(kScreenSharePlaceholder), m_screenShare ? QStringLiteral("portal") : QString());
  return source.replace(QLatin1String(kKeyPlaceholder), QString::fromStdString(m_callKey));
}

void CCef_FunRouting::Install(QWebEngineProfile* profile) {
  profile->installUrlSchemeHandler(kScheme, this);
}

void CCef_FunRouting::requestStarted(QWebEngineUrlRequestJob* job) {
  // Without the key the request did not come from the bridge: refused before
  // anything is read from it, and nothing reaches the host.
  const QByteArray encoded = job->requestUrl().toEncoded();
  std::string_view address(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  const std::string_view scheme = std::string_view(kScheme);
  const bool keyed = address.size() > scheme.size() + 1 + m_callKey.size() &&
                     address.substr(0, scheme.size()) == scheme && address[scheme.size()] == ':' &&
                     StartsWithKey(address.substr(scheme.size() + 1), m_callKey) &&
                     address[scheme.size() + 1 + m_callKey.size()] == '/';
  if (!keyed || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  address.remove_prefix(scheme.size() + 1 + m_callKey.size() + 1);
  const auto answer = Call(std::string(scheme) + ':' + std::string(address));
  if (!answer) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(answer->data(), static_cast<qsizetype>(answer->size()));
  job->reply("application/json", body);
}

bool CCef_FunRouting::IsPromptCall(const QString& message) {
  return message.startsWith(QChar(kPromptMark));
}

std::string CCef_FunRouting::AnswerPrompt(const QString& message, const QString& address, const BridgeCaller& caller) {
  // Judged by its length before anything is copied: a page can hand over an
  // address of hundreds of megabytes, and each copy would cost as much again.
  if (static_cast<std::size_t>(address.size()) > kMaxPromptAddressChars) {
    return vantrel::BridgeAnswerJson(vantrel::kRefusedTooLarge);
  }
  bool numeric = false;
  const qsizetype length = message.mid(1).toLongLong(&numeric);
  if (!numeric || length != address.size()) return vantrel::BridgeAnswerJson(vantrel::kRefusedMalformed);
  // The page side sends ASCII only (encodeURIComponent); anything else is not ours.
  const QByteArray bytes = address.toLatin1();
  const auto answer = Call(std::string_view(bytes.constData(), bytes.size()), caller);
  return answer ? *answer : vantrel::BridgeAnswerJson(vantrel::kRefusedMalformed);
}

std::optional<std::string> CCef_FunRouting::Call(std::string_view address, const BridgeCaller& caller) {
  const auto parsed = vantrel::ParseBridgeAddress(address);
  if (!parsed) return std::nullopt;
  return Execute(parsed->name, parsed->query, caller);
}

std::string CCef_FunRouting::Execute(std::string_view name, std::string_view query, const BridgeCaller& caller) {
  using namespace vantrel;
  if (query.size() > kMaxBridgeRequestBytes) return BridgeAnswerJson(kRefusedTooLarge);
  const auto entries = DecodeExecEntries(query);
  if (!entries) return BridgeAnswerJson(kRefusedMalformed);
  if (name == "exec") return BridgeAnswerJson(HandleExec(*entries));
  if (name == "test") return BridgeAnswerJson(kTestAnswered);
  if (name == "screen") {
    // The address of one share's frames, for the bridge's getDisplayMedia:
    // one user action opens the desktop's picker once. Whether that frame
    // may capture at all is read once its socket is there (the frame waits
    // for this answer, and the reading needs the page's renderer). Without
    // the portal (X11) the action stays for the engine's own share question.
    if (!m_screenShare) return BridgeAnswerJson(kHostUnavailable);
    if (!caller.page || caller.origin.isEmpty() || !m_screenGate || !m_screenGate(caller.page)) {
      return BridgeAnswerJson(kRefusedNoUserAction);
    }
    const QString ticket = m_screenShare->NewTicket(caller.page, caller.origin);
    if (ticket.isEmpty()) return BridgeAnswerJson(kHostUnavailable);
    return BridgeAnswerJson(kScreenTicket, ticket.toStdString());
  }
  if (name == "run") {
    qCDebug(lcBridge, "run %zu entries", entries->size());
    return BridgeAnswerJson(kRunNotSupported);
  }
  return BridgeAnswerJson(kRefusedMalformed);
}

vantrel::BridgeAnswer CCef_FunRouting::HandleExec(const std::vector<vantrel::ExecEntry>& entries) {
  ++m_received;
  if (lcBridge().isDebugEnabled()) {
    QStringList fields;
    for (const auto& entry : entries) fields << LogText(entry);
    qCDebug(lcBridge).noquote() << "exec" << m_received << "[" + fields.join(",") + "]";
  }
  if (!m_receiver) return vantrel::kHostUnavailable;
  return m_receiver(entries) ? vantrel::kDelivered : vantrel::kRefusedTooManyArguments;
}
