#pragma once

#include <QLoggingCategory>

// Every page command as the host receives it. Off unless switched on, e.g.
// QT_LOGGING_RULES="vantrel.bridge.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcBridge)
