// Demo commands the frame and the lock screen need: status views, the snapshot and its
// version, the live orders and one order by its id, staff and PINs, printers, updates, print
// options, manager access.
import type { DemoCommandTable, DemoContext } from '../command';
import { APP_VERSION, APPROVER_ROLES } from '../state';
import { demoPictures } from '../pictures';
import { demoGrandTotal } from './bill';

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function requireManager(ctx: DemoContext): void {
  if (!ctx.state.isManager()) {
    ctx.fail('permission', `Only a manager can change this device's settings (needs the ${APPROVER_ROLES.join(' or ')} role)`);
  }
}

function publishSession(ctx: DemoContext): void {
  ctx.emit('session://changed', ctx.state.session());
}

export const frameCommands: DemoCommandTable = {
  app_status: { needs: 'none', run: (ctx) => ctx.state.appStatus() },
  hub_status: { needs: 'none', run: (ctx) => ctx.state.hubStatus() },
  list_staff: {
    needs: 'none',
    run: (ctx) =>
      ctx.state.snapshot.staff.slice().sort((a, b) => a.fullName.toLowerCase().localeCompare(b.fullName.toLowerCase()) || a.user.localeCompare(b.user)),
  },
  pin_check: {
    needs: 'none',
    run(ctx, args) {
      const user = text(args.user).trim();
      if (user === '') ctx.fail('validation', 'Choose who enters the PIN');
      const pin = text(args.pin);
      if (!/^[0-9]{4,5}$/.test(pin)) ctx.fail('validation', 'A PIN is checked while typed at 4 to 5 digits');
      const member = ctx.state.staff.find((m) => m.user === user);
      if (!member) return ctx.fail('validation', 'Unknown cashier');
      return member.pin === pin;
    },
  },
  unlock: {
    needs: 'none',
    run(ctx, args) {
      const user = text(args.user).trim();
      if (user === '') ctx.fail('validation', 'Choose a cashier');
      const member = ctx.state.staff.find((m) => m.user === user);
      if (!member) return ctx.fail('validation', 'Unknown cashier');
      const pin = text(args.pin);
      if (pin === '') ctx.fail('validation', 'Enter your PIN');
      if (pin.length > 12) ctx.fail('validation', 'PIN is too long');
      if (pin !== member.pin) ctx.fail('auth', 'Wrong PIN');
      ctx.state.user = member.user;
      publishSession(ctx);
      return ctx.state.appStatus();
    },
  },
  lock: {
    needs: 'none',
    run(ctx) {
      if (ctx.state.user !== null) {
        ctx.state.user = null;
        publishSession(ctx);
      }
      return ctx.state.appStatus();
    },
  },
  outlet_snapshot: { needs: 'configured', run: (ctx) => ctx.state.snapshot },
  outlet_version: { needs: 'configured', run: (ctx) => `v${ctx.state.outletVersion}` },
  list_orders: {
    // The kitchen's list needs no one signed in: a kitchen display has no session of its own.
    needs: 'configured',
    run(ctx, args) {
      const scope = text(args.scope) || 'active';
      if (scope !== 'kitchen' && ctx.state.locked()) ctx.fail('locked', 'The till is locked');
      const live = new Set(['draft', 'open', 'billed', 'paid']);
      const all = [...ctx.state.orders.values()];
      // Outside the kitchen each order says what the guest pays, taxes included, as the core's does.
      const priced = (list: typeof all) => list.map((o) => {
        const total = demoGrandTotal(ctx.state, o);
        return total === undefined ? o : { ...o, grand_total: total };
      });
      if (scope === 'active') return priced(all.filter((o) => live.has(o.status)));
      // The kitchen also hears of void orders: their tickets must stop.
      if (scope === 'kitchen') return all.filter((o) => live.has(o.status) || o.status === 'void');
      if (scope === 'recent') return priced(all.filter((o) => o.status === 'paid' || o.status === 'closed'));
      return ctx.fail('validation', `Unknown order scope ${scope}`);
    },
  },
  get_order: {
    needs: 'unlocked',
    run(ctx, args) {
      const id = text(args.localId);
      return ctx.state.orders.get(id) ?? ctx.fail('not_found', `Order ${id} not found`);
    },
  },
  printers_status: { needs: 'configured', run: () => [] },
  update_status: {
    needs: 'none',
    run: () => ({ currentVersion: APP_VERSION, state: 'idle', version: null, notes: null, pubDate: null, progress: 0, lastCheckedAt: null, error: null }),
  },
  print_options: { needs: 'configured', run: (ctx) => ctx.state.printOptions },
  save_print_options: {
    needs: 'unlocked',
    run(ctx, args) {
      requireManager(ctx);
      const options = args.options as typeof ctx.state.printOptions | undefined;
      if (!options || typeof options !== 'object') return ctx.fail('validation', 'Print options are missing');
      ctx.state.printOptions = { ...ctx.state.printOptions, ...options };
      return ctx.state.printOptions;
    },
  },
  manager_access: { needs: 'unlocked', run: (ctx) => ctx.state.managerAccess() },
  order_owners: {
    needs: 'unlocked',
    run(ctx) {
      const cutOff = ctx.state.scenario.role === 'terminal' && ctx.state.network === 'hub-down';
      const held = ctx.state.orders.get('demo-2');
      return { cutOff, elsewhere: cutOff ? [{ localId: 'demo-2', table: held?.table ?? null, deviceId: 'demo-bar-till', name: 'Bar till' }] : [] };
    },
  },
  item_images: { needs: 'configured', run: (ctx) => demoPictures(ctx.state) },
};
