// The sound block's save button. The export dialog (file types the audio library can write, the
// format chosen for the clip) opens from here.
#include "blocks/PTSoundBlock.h"

void PTSoundBlock::saveAudioFile() {}
