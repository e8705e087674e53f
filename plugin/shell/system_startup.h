// The desktop the plug-in was first written for needed its socket library and
// its component model started per thread. Here the network layer initialises
// itself and there is no component model, so those calls do nothing; they
// stay so the start-up and unload order reads as it runs.
#pragma once

inline void StartNetworking() {}
// Closes the last request and its connection, forgets the credentials and
// certificate decisions the user gave, and lets the network layer close the
// connections it keeps alive: nothing of the network outlives the unload.
void StopNetworking();
inline void InitializeComponentModel() {}
inline void UninitializeComponentModel() {}
