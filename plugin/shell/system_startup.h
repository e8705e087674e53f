// The desktop the plug-in was first written for needed its socket library and
// its component model started per thread. Here the network layer initialises
// itself and there is no component model, so these calls do nothing; they
// stay so the start-up and unload order reads as it runs.
#pragma once

inline void StartNetworking() {}
inline void StopNetworking() {}
inline void InitializeComponentModel() {}
inline void UninitializeComponentModel() {}
