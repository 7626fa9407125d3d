// The sound block's save button: the export dialog for the block's clip (PTSoundSavePanel), which
// shows a failure itself.
#include "blocks/PTSoundBlock.h"
#include "blocks/PTSoundSavePanel.h"

void PTSoundBlock::saveAudioFile() { PTSoundSavePanel::saveAudioFile(this, audioClip()); }
