#pragma once
// Requests of web content to a shell's debugging server are refused by the
// address as the page wrote it, before the engine looks for a proxy: a proxy
// would make the connection itself, out of the connect() guard's sight
// (app/debug_port_guard.cpp). Navigations, subresources, workers and
// WebSockets of frames all pass here.

#include <QWebEngineUrlRequestInterceptor>

#include "app/debug_port_guard.h"

class RequestGuard : public QWebEngineUrlRequestInterceptor {
 public:
  RequestGuard(ThisMachine machine, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_machine(std::move(machine)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  const ThisMachine m_machine;
};
