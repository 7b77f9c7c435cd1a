#pragma once

// The hub's client link as it runs in the application: the registry filled by initLocator (port
// reclamation included) with preferences in a temporary folder and no printers, so that both printer
// lists are empty. Ends when its standard input closes.
int runBenchHub(int argc, char* argv[]);
