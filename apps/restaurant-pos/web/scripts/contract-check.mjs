// Checks what a page and the core exchange against the command schema the C++ build writes
// (tavelo-command-schema; scripts/contract-types.mjs copies it to
// src/shared/contract/generated/commands.schema.json): the arguments of each command as sent,
// its answer as received (a failure against the reply's {code, message} or the shell's text),
// and likewise for the outlet hub's methods. Ajv, JSON Schema 2020-12.
//
//   const contract = loadContract();            // or loadContract(path)
//   contract.command(name, args, ok, value)     // -> ["answer of get_order: /lines/0 must have …", …]
//   contract.hubMethod(name, args, ok, value)   // args undefined: the answer alone (a GET)
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv2020 from 'ajv/dist/2020.js';

const here = dirname(fileURLToPath(import.meta.url));
export const CONTRACT_SCHEMA = join(here, '..', 'src', 'shared', 'contract', 'generated', 'commands.schema.json');

const pointer = (key) => key.replace(/~/g, '~0').replace(/\//g, '~1');

/** The checker over the schema at `path`; throws when the build has not written it. */
export function loadContract(path = CONTRACT_SCHEMA) {
  if (!existsSync(path)) throw new Error(`no command schema at ${path}: build the tree first (it writes it)`);
  const document = JSON.parse(readFileSync(path, 'utf8'));
  const ajv = new Ajv2020({ allErrors: true, strict: false });
  ajv.addSchema(document);
  const id = document.$id;
  const compiled = new Map();
  const validator = (path) => {
    let v = compiled.get(path);
    if (!v) {
      v = ajv.compile({ $ref: `${id}#${path}` });
      compiled.set(path, v);
    }
    return v;
  };
  const problems = (what, path, value) => {
    const v = validator(path);
    if (v(value)) return [];
    return v.errors.slice(0, 8).map((e) => `${what}: ${e.instancePath || '/'} ${e.message}${e.params?.additionalProperty ? ` (${e.params.additionalProperty})` : ''}`);
  };
  const group = (key) => (name, args, ok, value) => {
    const calls = document.properties[key].properties;
    if (!Object.hasOwn(calls, name)) return [`${name} is not described`];
    const at = `/properties/${key}/properties/${pointer(name)}/properties`;
    const out = key === 'hubMethods' && args === undefined ? [] : problems(`arguments of ${name}`, `${at}/args`, args ?? {});
    if (ok) out.push(...problems(`answer of ${name}`, `${at}/answer`, value));
    // The hub's own failures ({code, message} with its HTTP status) are its transport's.
    else if (key === 'commands') out.push(...problems(`failure of ${name}`, '/properties/error', value));
    return out;
  };
  return {
    document,
    names: Object.keys(document.properties.commands.properties),
    command: group('commands'),
    hubMethod: group('hubMethods'),
  };
}
