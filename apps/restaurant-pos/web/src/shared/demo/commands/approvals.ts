// Demo commands of manager approvals: verify_manager_pin as the core answers it. A paired till
// has the outlet hub check the PIN (refused while the hub is down, and never a self approval);
// any other till checks it itself, and lets a signed-in approver approve without a PIN.
import type { DemoCommandTable, DemoContext } from '../command';
import type { DemoStaff } from '../data';
import { APPROVER_ROLES } from '../state';

const PIN_NEEDED = 'Choose a manager and enter the PIN';
const VERB = 'approve voids';

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function approves(member: DemoStaff): boolean {
  return member.roles.some((r) => APPROVER_ROLES.includes(r));
}

/** The member named `user`, when an approver; otherwise the core's refusal. */
function approverFor(ctx: DemoContext, user: string, verb = VERB): DemoStaff {
  const member = ctx.state.staff.find((m) => m.user === user);
  if (!member) return ctx.fail('auth', 'Unknown user');
  if (!approves(member)) {
    ctx.fail('permission', `${member.fullName} may not ${verb} (needs the ${APPROVER_ROLES.join(' or ')} role)`);
  }
  return member;
}

function checkInput(ctx: DemoContext, user: string, pin: string): void {
  if (user === '' || pin.length === 0 || new TextEncoder().encode(pin).length > 32) ctx.fail('validation', PIN_NEEDED);
}

/** A manager's PIN checked on this till for a command that carries it (`verb` names what it approves). */
export function managerFor(ctx: DemoContext, user: string, pin: string, verb: string): DemoStaff {
  // A signed-in approver approves without a PIN on a till that checks PINs itself.
  if (pin === '' && ctx.state.scenario.role !== 'terminal' && user !== '' && ctx.state.user === user) return approverFor(ctx, user, verb);
  checkInput(ctx, user, pin);
  const member = approverFor(ctx, user, verb);
  if (member.pin !== pin) ctx.fail('auth', 'Wrong PIN');
  return member;
}

export const approvalCommands: DemoCommandTable = {
  verify_manager_pin: {
    needs: 'unlocked',
    run(ctx, args) {
      const user = text(args.user).trim();
      const pin = text(args.pin);
      if (ctx.state.scenario.role === 'terminal') {
        checkInput(ctx, user, pin);
        const member = approverFor(ctx, user);
        if (ctx.state.network === 'hub-down') {
          ctx.fail('offline', "The outlet hub is not reachable: it checks a manager's PIN for this till. Try again when the hub is back");
        }
        if (member.pin !== pin) ctx.fail('auth', 'Wrong PIN');
        return { user: member.user, fullName: member.fullName };
      }
      if (pin.length === 0) {
        if (user === '' || ctx.state.user !== user) ctx.fail('validation', PIN_NEEDED);
        const member = approverFor(ctx, user);
        return { user: member.user, fullName: member.fullName };
      }
      checkInput(ctx, user, pin);
      const member = approverFor(ctx, user);
      if (member.pin !== pin) ctx.fail('auth', 'Wrong PIN');
      return { user: member.user, fullName: member.fullName };
    },
  },
};
