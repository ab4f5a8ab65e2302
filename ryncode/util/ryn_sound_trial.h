// Which Ogg Vorbis files the audio back end may decode in its own process. The decoder is a system
// library that a crafted file can crash, and sound files reach the user folder from servers.
#pragma once

// True when the file's bytes, read from path, may be decoded here. Files of the shipped data folder
// may; any other is first decoded in a child process as the mixer would, whole and as a stream, and
// is refused unless that child comes back cleanly. Verdicts are kept by content: a file is checked
// once. A refusal is logged when it is made.
bool sound_trial_ogg(const char* path, const unsigned char* data, int size);

// Forgets every verdict (tests).
void _sound_trial_forget();
