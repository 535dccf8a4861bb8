// The late beep: one short tone of 880 Hz whose volume falls from 0.25 to 0.001 over 0.35 s.
// A page without audio stays silent.
export function beep(): void {
  try {
    const Ctx = window.AudioContext;
    if (!Ctx) return;
    const audio = new Ctx();
    const at = audio.currentTime;
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.25, at);
    gain.gain.exponentialRampToValueAtTime(0.001, at + 0.35);
    osc.connect(gain).connect(audio.destination);
    osc.start(at);
    osc.stop(at + 0.36);
    osc.onended = () => void audio.close();
  } catch {
    // no sound on this page
  }
}
