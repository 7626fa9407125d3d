// The sound block's save button: the export dialog for the block's clip (PTSoundSavePanel), which
// shows a failure itself. It starts beside the window's project when that is saved, and can make
// the sound again from the block's lists at a higher rate.
#include "blocks/PTSoundSavePanel.h"
#include "containers/PTSoundBlock.h"
#include "platform/DocumentWindow.h"
#include "platform/WindowDocument.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"

void PTSoundBlock::saveAudioFile() {
    QString projectPath;
    if (auto* documentWindow = qobject_cast<DocumentWindow*>(window()))
        if (WindowDocument* document = documentWindow->document()) projectPath = document->filePath();
    // The renderer holds a snapshot of the block's model (lists that never change), never a view, so
    // it may run on any thread and outlive the block.
    auto sound = std::static_pointer_cast<const PTSoundBlockModel>(snapshot());
    const PTSoundSavePanel::Renderer renderer = [sound](double samplingRate, uint32_t sampleCount) {
        return makeSoundOscillator(sound->waveFormBlocks(), sound->amplitudeBlocks(), sound->frequencyBlocks(),
                                   sound->middleFrequency(), samplingRate, sampleCount)
            ->createAudioClip();
    };
    // A block read without its lists (or with nothing to sound) cannot make its sound again.
    const bool canRender = !sound->waveFormBlocks().empty() && !sound->amplitudeBlocks().empty();
    PTSoundSavePanel::saveAudioFile(this, audioClip(), projectPath,
                                    canRender ? renderer : PTSoundSavePanel::Renderer());
}
