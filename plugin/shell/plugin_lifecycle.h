// The plug-in's life as the host drives it: handshake, registration,
// initialisation (with the start-up configuration), UI-ready and unload.
// Everything here runs on the host's user-interface thread.
#pragma once

#include "plugin_host_sdk.h"

// The interface version the plug-in speaks and the name it registers under.
constexpr int kPluginInterfaceVersion = PH_INTERFACE_VERSION;

// The body of the exported entry point.
int PluginEntry(int* version, PhHandshakeFn* handshakeSlot);

int OnHandshake(int version, PhHandshakeRecord* record);
int OnRegister(int version, PhRegistrationRecord* record);
int OnInit();
void OnUiReady();
int OnUnload();

// Which credential set start-up chose: 0 for the first, 1 for the second, -1
// before start-up ran.
int GetChosenCredentialSet();
