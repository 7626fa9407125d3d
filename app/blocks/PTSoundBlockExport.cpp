// The sound block's save button: the export dialog for the block's clip (PTSoundSavePanel), which
// shows a failure itself. It starts beside the window's project when that is saved, and can make
// the sound again from the block's lists at a higher rate.
#include "blocks/PTSoundBlock.h"
#include "blocks/PTSoundSavePanel.h"
#include "platform/DocumentWindow.h"
#include "platform/WindowDocument.h"
#include "synthesis/PTAudioClip.h"
#include "synthesis/PTOscillator.h"
#include "synthesis/PTSynthesizerArray.h"

void PTSoundBlock::saveAudioFile() {
    QString projectPath;
    if (auto* documentWindow = qobject_cast<DocumentWindow*>(window()))
        if (WindowDocument* document = documentWindow->document()) projectPath = document->filePath();
    // The lists are shared and never change, so the renderer may outlive nothing it needs.
    auto waveForm = _waveFormBlocks, amplitude = _amplitudeBlocks, frequency = _frequencyBlocks;
    const double middleFrequency = _middleFrequency;
    const PTSoundSavePanel::Renderer renderer = [=](double samplingRate, uint32_t sampleCount) {
        PTSynthesizableArray w(*waveForm), a(*amplitude), f(*frequency);
        PTOscillator oscillator(w, a, f, middleFrequency, samplingRate, sampleCount);
        return oscillator.createAudioClip();
    };
    // A block read without its lists (or with nothing to sound) cannot make its sound again.
    const bool canRender = waveForm && amplitude && !waveForm->empty() && !amplitude->empty();
    PTSoundSavePanel::saveAudioFile(this, audioClip(), projectPath,
                                    canRender ? renderer : PTSoundSavePanel::Renderer());
}
