// What the browser runs on the outlet hub share: a port for the hub below the kernel's range for
// outgoing connections, a headless core with a keyring of its own (so two cores on one machine
// keep their credentials apart) and the pin a browser trusts the hub's certificate by.
import { createHash, X509Certificate } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { connect } from 'node:tls';
import { join } from 'node:path';
import { startHeadlessCore } from './browser-support.mjs';

/** Resolves once `port` on 127.0.0.1 could be bound (and is closed again), or false. */
export function bindable(port) {
  return new Promise((ok) => {
    const s = createServer();
    s.once('error', () => ok(false));
    s.listen(port, '127.0.0.1', () => s.close(() => ok(true)));
  });
}

/**
 * A port for the hub below the kernel's range for outgoing connections, so that none of them
 * takes it while the hub is down; free when probed (a later bind may still lose it: the caller
 * tries another).
 */
export async function hubPort() {
  for (let i = 0; i < 50; i += 1) {
    const port = 20_000 + Math.floor(Math.random() * 12_000);
    if (await bindable(port)) return port;
  }
  throw new Error('no free port for the hub');
}

/**
 * Starts a headless core in `home` inside a D-Bus session of its own with an unlocked
 * gnome-keyring under `home`, so its credentials never meet another core's; the same result as
 * startHeadlessCore, and `stop()` ending the core (not the session around it) as stopCore does.
 */
export async function startWithOwnKeyring(corePath, home, env) {
  const run = join(home, 'run');
  mkdirSync(run, { recursive: true, mode: 0o700 });
  const script = [
    'set -eu',
    'printf tavelo-test | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null',
    'gdbus wait --session --timeout 10 org.freedesktop.secrets',
    'echo $$ > "$HOME/core.pid"',
    'exec "$@"',
  ].join('\n');
  const core = await startHeadlessCore('/usr/bin/dbus-run-session', home, {
    args: ['--', '/bin/bash', '-c', script, 'own-keyring', corePath],
    env: { ...env, XDG_RUNTIME_DIR: run },
  });
  const pid = Number(readFileSync(join(home, 'core.pid'), 'utf8').trim());
  const stop = () =>
    new Promise((resolve) => {
      const { child } = core;
      if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
      const timer = setTimeout(() => {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }, 20_000);
      child.once('exit', (code) => {
        clearTimeout(timer);
        resolve(code);
      });
      try {
        process.kill(pid, 'SIGTERM');
      } catch {}
    });
  return { ...core, stop };
}

/**
 * The pin a browser trusts the hub's certificate by (--ignore-certificate-errors-spki-list): the
 * certificate on 127.0.0.1:`port` is read, checked against the fingerprint the hub's screen
 * shows, and its public key's SHA-256 given in Base64.
 */
export function pinnedSpki(port, shownFingerprint) {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
      const raw = socket.getPeerCertificate().raw;
      socket.end();
      const seen = createHash('sha256').update(raw).digest('hex').toUpperCase();
      const shown = shownFingerprint.replace(/[^0-9A-F]/gi, '').toUpperCase();
      if (seen !== shown) return reject(new Error(`the hub's certificate ${seen} is not the one its screen shows (${shown})`));
      const key = new X509Certificate(raw).publicKey.export({ type: 'spki', format: 'der' });
      resolve(createHash('sha256').update(key).digest('base64'));
    });
    socket.once('error', reject);
  });
}
