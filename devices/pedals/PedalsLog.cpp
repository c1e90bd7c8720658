/*
 * Holds the single definition behind the category that PedalsLog.h declares.
 */
#include "devices/pedals/PedalsLog.h"

namespace quorvane {

Q_LOGGING_CATEGORY(PedalsLog, "quorvane.pedals", QtCriticalMsg)

} // namespace quorvane
