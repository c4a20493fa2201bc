#include "bridge/fun_routing.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "bridge/bridge_log.h"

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

}  // namespace

void CCef_FunRouting::RegisterScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

CCef_FunRouting::CCef_FunRouting(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void CCef_FunRouting::Install(QWebEngineProfile* profile) {
  profile->installUrlSchemeHandler(kScheme, this);
}

void CCef_FunRouting::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QByteArray address = job->requestUrl().toEncoded();
  const auto answer = Call(std::string_view(address.constData(), address.size()));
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

std::string CCef_FunRouting::AnswerPrompt(const QString& message, const QString& address) {
  bool numeric = false;
  const qsizetype length = message.mid(1).toLongLong(&numeric);
  if (!numeric || length != address.size()) return vantrel::BridgeAnswerJson(vantrel::kRefusedMalformed);
  // The page side sends ASCII only (encodeURIComponent); anything else is not ours.
  const QByteArray bytes = address.toLatin1();
  const auto answer = Call(std::string_view(bytes.constData(), bytes.size()));
  return answer ? *answer : vantrel::BridgeAnswerJson(vantrel::kRefusedMalformed);
}

std::optional<std::string> CCef_FunRouting::Call(std::string_view address) {
  const auto parsed = vantrel::ParseBridgeAddress(address);
  if (!parsed) return std::nullopt;
  return Execute(parsed->name, parsed->query);
}

std::string CCef_FunRouting::Execute(std::string_view name, std::string_view query) {
  using namespace vantrel;
  if (query.size() > kMaxBridgeRequestBytes) return BridgeAnswerJson(kRefusedTooLarge);
  const auto entries = DecodeExecEntries(query);
  if (!entries) return BridgeAnswerJson(kRefusedMalformed);
  if (name == "exec") return BridgeAnswerJson(HandleExec(*entries));
  if (name == "test") return BridgeAnswerJson(kTestAnswered);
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
