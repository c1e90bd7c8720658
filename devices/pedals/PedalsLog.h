#pragma once

#include <QLoggingCategory>

namespace quorvane {

// The pedalboard's diagnostics, "quorvane.pedals", off unless asked for
// (QT_LOGGING_RULES="quorvane.*=true"): a normal start prints nothing. It logs at debug, info and
// warning level only, which the category's default (critical and up) keeps quiet.
Q_DECLARE_LOGGING_CATEGORY(PedalsLog)

} // namespace quorvane
