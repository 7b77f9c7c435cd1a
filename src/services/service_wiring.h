#pragma once

class LocalConnectionService;
class PreferenceService;
class PrintService;
class WebSocketService;

// Gives each service the parts it works with and lets the client link follow the printing side: it
// broadcasts the printer lists when the registry's roles change, when a discovery run ends and when a
// configured USB printer is plugged in or pulled out, and tells the client of a job that failed for good.
// The hub's start, tests, tools and benchmarks wire alike.
void wireServices(PreferenceService& preferences, LocalConnectionService& connection, PrintService& printing,
                  WebSocketService& clientLink);
