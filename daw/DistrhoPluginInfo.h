// What DPF needs to know about the plug-in at compile time. The identifiers
// here and in luminaural_dpf.cpp are frozen: hosts find saved projects'
// plug-ins by them.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Luminaural"
#define DISTRHO_PLUGIN_NAME "Luminaural"
#define DISTRHO_PLUGIN_URI "urn:luminaural:enhancer"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_WANT_LATENCY 0
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
// The state extension carries the parameters in CLAP; without it a saved
// project forgets them. There are no state keys of our own.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 0
// The transport tells when playback starts, which restarts the stream.
#define DISTRHO_PLUGIN_WANT_TIMEPOS 1

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Stereo"
