/*
 * Defines the logging category under the name that Qt's filter rules match.
 */
#include "socketio_logging.h"

Q_LOGGING_CATEGORY(lcSocketIo, "tesmor.socketio")
