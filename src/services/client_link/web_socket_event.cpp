/*
 * Turns an event into its wire text by delegating to enumName.
 */
#include "web_socket_event.h"

#include <core/enum_names.h>

QString wireName(WebSocketEvent event) {
    return enumName(event);
}
