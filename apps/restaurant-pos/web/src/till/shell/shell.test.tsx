import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { DemoCommandTable } from '../../shared/demo/backend';
import { demoOrder } from '../../shared/demo/records';
import { setLanguage } from '../../shared/i18n';
import { toast } from '../../shared/ui';
import { toastStore } from '../../shared/ui/toast';
import { closeHoldOverride, openHoldOverride } from '../../shared/frame/overlays';
import { renderTill as shell, where } from '../renderTill';
import { ask } from './BillPrintQuestion';
import { registerKitchenToast, resetKitchenMemory } from './kitchen';
import { useQrActions, type QrRequest } from './qr';
import { closeKitchenSheet } from './KitchenSheet';
import { announcePrints, type PrintResult } from '../order/announce';

afterEach(() => {
  act(() => {
    closeKitchenSheet();
    closeHoldOverride();
    resetKitchenMemory();
    toastStore.set([]);
    setLanguage('en');
  });
});

describe('the shell routes', () => {
  it.each([
    ['/nowhere', '/floor', 'screen-floor'],
    ['/settings', '/settings/printers', 'settings-screen'],
    ['/settings/devices', '/settings/hub', 'settings-screen'],
    ['/settings/whatever', '/settings/printers', 'settings-screen'],
    ['/reports', '/reports/daily', 'screen-reports'],
    ['/bill/O-1', '/bill/O-1', 'screen-bill'],
  ])('%s goes to %s', async (from, to, shown) => {
    shell('unlocked', from);
    await screen.findByTestId(shown, {}, { timeout: 5000 });
    expect(where()).toBe(to);
  });

  it('keeps the bill behind Day Open while the day must be opened, and sends the floor there once', async () => {
    shell('unlocked,day-open', '/floor');
    await waitFor(() => expect(where()).toBe('/day-open'));
    expect(await screen.findByTestId('screen-day-open')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('nav-floor'));
    await screen.findByTestId('screen-floor');
    expect(where()).toBe('/floor');
    expect(screen.getByTestId('banner-day')).toHaveTextContent('The day is not open: bills and expenses wait for Day Open.');
  });

  it('names a day left open in the outlet\'s date format, in the banner and the status bar', async () => {
    const { b } = shell('unlocked,day-open,date-mdy', '/floor');
    await waitFor(() => expect(where()).toBe('/day-open'));
    await b.call('open_day', { openingFloat: '0', approval: null });
    b.controls.nextBusinessDay();
    fireEvent.click(screen.getByTestId('nav-floor'));
    await screen.findByTestId('screen-floor');
    // The day left open is dated in the outlet's zone, which can be a day off the machine's.
    const status = (await b.call('day_open_status', {})) as { shiftBusinessDate: string };
    const [y, m, d] = status.shiftBusinessDate.split('-');
    const shown = `\u2066${m}-${d}-${y}\u2069`;
    await waitFor(() => expect(screen.getByTestId('banner-day')).toHaveTextContent(`The day of ${shown} is not closed`));
    expect(screen.getByTestId('status-bar')).toHaveTextContent(shown);
  });

  it('shows the frame without the day, kitchen or QR answers when the core lacks those services', async () => {
    const { call } = shell('unlocked,day-open', '/bill/O-1', ['kitchen_queue', 'qr_list', 'day_open_status']);
    expect(await screen.findByTestId('screen-bill', {}, { timeout: 3000 })).toBeInTheDocument();
    expect(screen.queryByTestId('banner-kitchen')).toBeNull();
    expect(screen.queryByTestId('banner-day')).toBeNull();
    expect(call.mock.calls.map(([n]) => n)).toContain('kitchen_queue');
  });
});

describe('the banners', () => {
  it.each<[string, string, string | null]>([
    ['till,hub-down', 'banner-hub', 'Outlet hub not reachable — this till is working alone.'],
    ['internet-down', 'banner-internet', 'Internet down — running on the outlet hub.'],
    ['key-refused', 'banner-auth', "ERPNext refused this till's sign-in — 0 changes waiting."],
    ['refused', 'banner-refused', '1 change was refused'],
    ['charge', 'banner-charges', '1 bill needs a check'],
    ['', 'banner-hub', null],
  ])('with "%s" the frame shows %s', async (words, banner, title) => {
    shell(`unlocked,${words}`, '/floor');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    if (title === null) {
      expect(document.querySelector('[data-testid^="banner-"]')).toBeNull();
    } else {
      expect(await screen.findByTestId(banner)).toHaveTextContent(title);
    }
  });

  it('signs in again from the refused-key banner', async () => {
    shell('unlocked,key-refused', '/floor');
    fireEvent.click(await screen.findByTestId('banner-auth-action', {}, { timeout: 5000 }));
    fireEvent.change(screen.getByTestId('sign-in-again-password'), { target: { value: 'wrong' } });
    fireEvent.click(screen.getByTestId('sign-in-again-submit'));
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('sign-in-again-password'), { target: { value: 'demo' } });
    fireEvent.click(screen.getByTestId('sign-in-again-submit'));
    await waitFor(() => expect(screen.queryByTestId('banner-auth')).toBeNull());
  });

  it('shows the kitchen printers that are not printing, and the hub’s last list while it is away', async () => {
    const { b, call } = shell('unlocked,till', '/floor');
    let hub: 'answered' | 'unreachable' = 'answered';
    const real = call.getMockImplementation()!;
    call.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'kitchen_queue') {
        const slip = { kotLocalId: 'K1', kind: 'ticket', printerKey: 'grill', printerName: 'Grill', nextTrySeconds: 12, onHub: true };
        return { hub, jobs: hub === 'answered' ? [slip] : [] } as never;
      }
      return (real as (n: string, a?: unknown) => Promise<unknown>)(name, args) as never;
    });
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    act(() => b.controls.emit('orders://changed', null));
    expect(await screen.findByTestId('banner-kitchen')).toHaveTextContent('Printer offline: Grill (1 ticket)');
    hub = 'unreachable';
    act(() => b.controls.emit('orders://changed', null));
    await waitFor(() => expect(screen.getByTestId('banner-kitchen')).toHaveTextContent('Outlet hub not reachable: its last list is shown'));
  });

  it('says in the kitchen banner that a station\'s printer is not set up on this device, as its toast does', async () => {
    const { b, call } = shell('unlocked,till', '/floor');
    const real = call.getMockImplementation()!;
    let mixed = false;
    call.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'kitchen_queue') {
        const slip = { kotLocalId: 'K1', kind: 'ticket', printerKey: 'bar', printerName: 'Drinks Bar printer', nextTrySeconds: 12, reason: 'not_set_up' };
        const other = { kotLocalId: 'K2', kind: 'ticket', printerKey: 'cold', printerName: 'Cold Kitchen printer', nextTrySeconds: 12, reason: 'no_answer' };
        return { hub: 'answered', jobs: mixed ? [slip, other] : [slip] } as never;
      }
      return (real as (n: string, a?: unknown) => Promise<unknown>)(name, args) as never;
    });
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    act(() => b.controls.emit('orders://changed', null));
    const banner = await screen.findByTestId('banner-kitchen');
    await waitFor(() => expect(banner).toHaveTextContent('Not set up on this device: Drinks Bar printer (1 ticket)'));
    expect(banner).not.toHaveTextContent('Printer offline');
    mixed = true;
    act(() => b.controls.emit('orders://changed', null));
    await waitFor(() => expect(screen.getByTestId('banner-kitchen')).toHaveTextContent(
      'Kitchen tickets not printed: Cold Kitchen printer (1 ticket): No answer from the printer, Drinks Bar printer (1 ticket): Not set up on this device'));
  });
});

describe('one notice for one cause of a kitchen print failure', () => {
  const failed = { kot: 'K1', station: 'Hot Kitchen', printer: 'Hot Kitchen printer', ok: false, reason: 'not_set_up', problem: 'Printer Hot Kitchen printer is not set up on this device',
    slips: [{ printer: 'Hot Kitchen printer', printerKey: 'KP-HOT', lines: [], ok: false, reason: 'not_set_up', problem: null }] };
  const waiting = { kotLocalId: 'K1', kind: 'ticket', orderLocalId: 'demo-4', station: 'Hot Kitchen', printer: 'Hot Kitchen printer', printerKey: 'KP-HOT', printerName: 'Hot Kitchen printer', nextTrySeconds: 12, reason: 'not_set_up' };

  // On the order screen, the cause is said once: by the banner above the screen while its ticket
  // waits in the queue, else by the toast; either way with a road to the kitchen sheet.
  it.each([
    ['its ticket waits in the queue', true, 'banner-kitchen', 'kitchen-view'],
    ['the queue does not hold it', false, 'kitchen-toast', 'kitchen-toast-details'],
  ])('when %s', async (_what, queued, notice, details) => {
    const { b, call } = shell('unlocked,till', '/order/demo-4');
    const real = call.getMockImplementation()!;
    call.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'kitchen_queue') return { hub: 'none', jobs: queued ? [waiting] : [] } as never;
      return (real as (n: string, a?: unknown) => Promise<unknown>)(name, args) as never;
    });
    await screen.findByTestId('menu', {}, { timeout: 5000 });
    act(() => b.controls.emit('orders://changed', null));
    const name = (n: string | null | undefined) => n ?? '';
    await act(() => announcePrints([failed as PrintResult], name, name));
    const shown = await screen.findByTestId(notice);
    expect(shown).toHaveTextContent(/not set up on this device/i);
    expect(shown).toHaveTextContent('Hot Kitchen printer');
    // The other notice does not say it again.
    expect(screen.queryByTestId(queued ? 'kitchen-toast' : 'banner-kitchen')).toBeNull();
    // The banner sits above the screen, out of the dish grid.
    if (queued) expect(screen.getByTestId('screen-order').contains(shown)).toBe(false);
    fireEvent.click(within(shown).getByTestId(details));
    expect(await screen.findByTestId('kitchen-sheet')).toBeInTheDocument();
  });
});

describe('the kitchen sheet', () => {
  const openSheet = async (words = 'unlocked,kitchen-printers') => {
    const ctl = shell(words, '/floor');
    fireEvent.click(await screen.findByTestId('kitchen-view', {}, { timeout: 5000 }));
    await screen.findByTestId('kitchen-sheet');
    return ctl;
  };
  const job = (id: string) => screen.getByTestId(id);

  it('lists the waiting slips by printer with what they are and why they did not print', async () => {
    await openSheet();
    const ticket = job('kitchen-job-KOT-12-ticket');
    expect(ticket).toHaveTextContent('Ticket');
    expect(ticket).toHaveTextContent('#12');
    expect(ticket).toHaveTextContent('T5');
    expect(ticket).toHaveTextContent('2 items');
    expect(ticket).toHaveTextContent('No answer from the printer');
    expect(ticket).toHaveTextContent('Tried 3 times');
    expect(job('kitchen-job-KOT-7-void')).toHaveTextContent('Void slip (stop: do not prepare)');
    expect(screen.getByTestId('kitchen-group-KP-GRILL')).toHaveTextContent('Grill printer (2 tickets)');
  });

  it('reprints a slip: on its own printer it stays, on another it prints', async () => {
    const { call } = shell('unlocked,kitchen-printers', '/floor');
    // This device has set up the printer each device sets up under its address: the core then
    // says it is set up here.
    const real = call.getMockImplementation()! as (n: string, a?: unknown) => Promise<unknown>;
    call.mockImplementation((async (name: string, args?: Record<string, unknown>) => {
      const answer = (await real(name, args)) as { printers?: { id: string }[] };
      return name === 'kitchen_printers' ? { ...answer, printers: answer.printers!.map((p) => (p.id === 'KP-PASS' ? { ...p, setUpHere: true } : p)) } : answer;
    }) as never);
    fireEvent.click(await screen.findByTestId('kitchen-view', {}, { timeout: 5000 }));
    await screen.findByTestId('kitchen-sheet');
    fireEvent.click(job('kitchen-job-KOT-12-ticket').querySelector('[data-testid="kitchen-job-reprint"]')!);
    expect(await screen.findByText('Still not printed: Grill printer')).toBeInTheDocument();
    fireEvent.click(job('kitchen-job-KOT-12-ticket').querySelector('[data-testid="kitchen-job-send"]')!);
    const others = await screen.findByTestId('kitchen-job-others');
    expect(others).toHaveTextContent('It prints once there and leaves this list.');
    // The printer named by its address shows as "The kitchen printer"; its own is not offered.
    expect(others).toHaveTextContent('The kitchen printer');
    expect(others.querySelector('[data-testid="kitchen-job-to-KP-GRILL"]')).toBeNull();
    fireEvent.click(others.querySelector('[data-testid="kitchen-job-to-KP-BAR"]')!);
    expect(await screen.findByText('Printed on Bar printer')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByTestId('kitchen-job-KOT-12-ticket')).toBeNull());
  });

  it('dismisses a kitchen toast once its slips printed, and says so when the queue is empty', async () => {
    await openSheet();
    let id = 0;
    act(() => {
      id = toast('Grill printer is offline', { tone: 'error', sticky: true, testId: 'kot-toast' });
      registerKitchenToast(id, [{ kot: 'KOT-12', kind: 'ticket', printerKey: 'KP-GRILL' }]);
    });
    const send = async (jobId: string) => {
      fireEvent.click(job(jobId).querySelector('[data-testid="kitchen-job-send"]')!);
      fireEvent.click((await screen.findByTestId('kitchen-job-others')).querySelector('[data-testid="kitchen-job-to-KP-BAR"]')!);
      await waitFor(() => expect(screen.queryByTestId(jobId)).toBeNull());
    };
    await send('kitchen-job-KOT-12-ticket');
    await waitFor(() => expect(screen.queryByTestId('kot-toast')).toBeNull());
    await send('kitchen-job-KOT-7-void');
    expect(await screen.findByTestId('kitchen-all-printed')).toHaveTextContent('Waiting kitchen tickets printed#12, #7');
    expect(screen.getByTestId('kitchen-sheet-empty')).toHaveTextContent('Every kitchen ticket printed');
  });

  it('names the printers in Arabic', async () => {
    act(() => setLanguage('ar'));
    await openSheet();
    await waitFor(() => expect(screen.getByTestId('kitchen-group-KP-GRILL')).toHaveTextContent('طابعة الشواية'));
  });

  it('shows a failed reprint as "Not printed" (a core without the kitchen queue commands)', async () => {
    const { call } = await openSheet();
    const real = call.getMockImplementation()!;
    call.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'reprint_kot_slip') throw { code: 'unavailable', message: 'reprint_kot_slip is not available on this till yet' };
      return (real as (n: string, a?: unknown) => Promise<unknown>)(name, args) as never;
    });
    fireEvent.click(job('kitchen-job-KOT-12-ticket').querySelector('[data-testid="kitchen-job-reprint"]')!);
    expect(await screen.findByText('Not printed')).toBeInTheDocument();
    expect(screen.getByTestId('kitchen-job-KOT-12-ticket')).toBeInTheDocument();
  });
});

describe('the hold override', () => {
  const overrides: { args: Record<string, unknown> }[] = [];
  const dryRuns: Record<string, unknown>[] = [];
  const table: DemoCommandTable = {
    override_order_hold: {
      needs: 'unlocked',
      run(ctx, args) {
        // Its dry run, asked as the dialog opens, grants nothing.
        if (args.dryRun === true) {
          dryRuns.push(args);
          return null;
        }
        if (args.pin !== '1111') ctx.fail('auth', 'Wrong PIN');
        overrides.push({ args });
        return args.orderLocalId === 'demo-1' ? { devices: ['Bar till'], approved_by: args.approver ?? '', reason: args.reason ?? '' } : null;
      },
    },
  };

  it.each<[string, string]>([
    ['demo-1', 'Override recorded: bill, settle or close the order again'],
    ['demo-2', 'Nothing holds this order now: try again'],
  ])('asks a reason and a manager PIN, then overrides the hold of %s', async (order, said) => {
    overrides.length = 0;
    dryRuns.length = 0;
    shell('unlocked', '/floor', [], [table]);
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    act(() => openHoldOverride({ orderLocalId: order, message: 'Another till is billing this order' }));
    const dialog = await screen.findByTestId('hold-override');
    expect(dialog).toHaveTextContent('Bill this order now?');
    expect(dialog).toHaveTextContent('A manager overrides with a PIN and a reason; the bill is marked for review.');
    fireEvent.click(screen.getByTestId('picker-chip-amal@demo.tavelo'));
    for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    fireEvent.click(screen.getByTestId('pin-ok'));
    expect(await screen.findByText('Write the reason first')).toBeInTheDocument();
    fireEvent.change(screen.getByTestId('hold-reason'), { target: { value: '  guests are leaving  ' } });
    for (const d of '9999') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    fireEvent.click(screen.getByTestId('pin-ok'));
    expect(await screen.findByText('Wrong PIN — try again')).toBeInTheDocument();
    for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    fireEvent.click(screen.getByTestId('pin-ok'));
    expect(await screen.findByText(said)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByTestId('hold-override')).toBeNull());
    expect(overrides.map((o) => o.args)).toEqual([{ orderLocalId: order, approver: 'amal@demo.tavelo', pin: '1111', reason: 'guests are leaving' }]);
    expect(dryRuns).toEqual([{ orderLocalId: order, dryRun: true }]);
  });

  it.each<['en' | 'ar', string]>([
    ['en', 'Till A does not answer the outlet hub and may have taken money for this order: it had taken OMR 125.350 for it when last heard. Take the bill on Till A once it is back, or a manager can override.'],
    ['ar', 'Till A لا يستجيب للجهاز الرئيسي وربما تقاضى مالًا عن هذا الطلب: كان قد تقاضى OMR 125.350 عنه عند آخر اتصال. أصدر الفاتورة على Till A بعد عودته، أو يمكن للمدير التجاوز.'],
  ])('names the money a silent till may have taken, in %s', async (lang, words) => {
    shell('unlocked', '/floor', [], [table]);
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    act(() => setLanguage(lang));
    const message =
      'Conflict: Till A does not answer the outlet hub and may have taken money for this order: it had taken 125.350 for it when last heard. Take the bill on Till A once it is back, or a manager overrides with a PIN and a reason';
    act(() => openHoldOverride({ orderLocalId: 'demo-1', message }));
    const dialog = await screen.findByTestId('hold-override');
    expect(dialog.textContent?.replace(/[\u2066-\u2069]/g, '').replace(/\s+/g, ' ')).toContain(words);
  });

  it('is not shown while the till is locked', async () => {
    shell('', '/floor');
    await screen.findByTestId('lock-screen', {}, { timeout: 5000 });
    act(() => openHoldOverride({ orderLocalId: 'demo-1', message: 'Another till is billing this order' }));
    expect(screen.queryByTestId('hold-override')).toBeNull();
  });
});

describe('the bill-print question', () => {
  it('answers print, do not print, closed, and null for a question another one replaced', async () => {
    shell('unlocked', '/floor');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    for (const [button, want] of [['bill-print-yes', true], ['bill-print-no', false]] as const) {
      let answer: Promise<boolean | null> = Promise.resolve(null);
      act(() => {
        answer = ask();
      });
      expect(await screen.findByTestId('bill-print-question')).toHaveTextContent('The order is marked billed either way.');
      fireEvent.click(screen.getByTestId(button));
      expect(await answer).toBe(want);
    }
    let first: Promise<boolean | null> = Promise.resolve(true);
    let second: Promise<boolean | null> = Promise.resolve(true);
    act(() => {
      first = ask();
      second = ask();
    });
    expect(await first).toBeNull();
    fireEvent.keyDown(await screen.findByTestId('bill-print-question'), { key: 'Escape' });
    expect(await second).toBeNull();
    await waitFor(() => expect(screen.queryByTestId('bill-print-question')).toBeNull());
  });
});

describe('the QR actions', () => {
  const request = (status: string): QrRequest => ({
    name: 'QR-1', kind: 'order', status, requestNo: 7, table: 'T3', tableLabel: 'T3', guestName: null, guestPhone: null, language: null, lines: [],
    subtotal: '0', total: '0', receivedAt: '2026-12-27T10:00:00Z', decidedBy: null, rejectReason: null, orderLocalId: null, pendingSync: false,
  });
  const table = (fireError: string | null): DemoCommandTable => ({
    qr_list: { needs: 'unlocked', run: () => [request('pending')] },
    qr_approve: {
      needs: 'unlocked',
      run: () => ({ request: request('approved'), order: demoOrder({ local_id: 'O-QR-7', status: 'open', modified: '2026-12-27T10:01:00Z' }), printed: [], fireError }),
    },
    qr_reject: { needs: 'unlocked', run: () => request('rejected') },
    qr_done: { needs: 'unlocked', run: () => request('done') },
  });
  let actions: ReturnType<typeof useQrActions> | null = null;
  function Actions() {
    actions = useQrActions();
    return null;
  }

  it.each<[string | null, string]>([
    [null, 'QR order #7 sent to the kitchen'],
    ['Grill printer did not answer', 'The dishes are on the order but not in the kitchen yet: send them from the order.'],
  ])('approve with fire error %s says %s and takes the new order', async (fireError, said) => {
    shell('unlocked', '/floor', [], [table(fireError)], <Actions />);
    expect(await screen.findByTestId('qr-badge', {}, { timeout: 5000 })).toHaveTextContent('1');
    await act(async () => {
      await actions!.approve({ request: 'QR-1' });
    });
    expect(await screen.findByText(said)).toBeInTheDocument();
    if (fireError) expect(screen.getByText(fireError)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByTestId('qr-badge')).toBeNull());
  });

  it('reject and done replace the request; a failure marks the list stale', async () => {
    const { call } = shell('unlocked', '/floor', ['qr_done'], [table(null)], <Actions />);
    await screen.findByTestId('qr-badge', {}, { timeout: 5000 });
    await act(async () => {
      await actions!.reject(request('pending'), 'Kitchen closed');
    });
    expect(await screen.findByText('QR order #7 rejected')).toBeInTheDocument();
    expect(call).toHaveBeenCalledWith('qr_reject', { request: 'QR-1', reason: 'Kitchen closed' });
    const reads = call.mock.calls.filter(([n]) => n === 'qr_list').length;
    await act(async () => {
      expect(await actions!.done(request('approved'))).toBeNull();
    });
    await waitFor(() => expect(call.mock.calls.filter(([n]) => n === 'qr_list').length).toBeGreaterThan(reads));
  });
});

describe('the Simulate menu', () => {
  it('switches the network, adds guest requests of each kind and a refused change', async () => {
    const { b } = shell('unlocked', '/floor');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    const choose = (item: string) => {
      fireEvent.click(screen.getByTestId('simulate'));
      fireEvent.click(screen.getByTestId(item));
    };
    choose('simulate-internet-down');
    expect(await screen.findByTestId('banner-internet')).toBeInTheDocument();
    fireEvent.click(screen.getByTestId('simulate'));
    expect(screen.getByTestId('simulate-internet-down')).toHaveAttribute('aria-checked', 'true');
    fireEvent.click(screen.getByTestId('simulate-online'));
    await waitFor(() => expect(screen.queryByTestId('banner-internet')).toBeNull());
    for (const kind of ['order', 'call', 'bill']) choose(`simulate-qr-${kind}`);
    expect(b.controls.state.qrRequests.map((r) => r.kind)).toEqual(['order', 'call_waiter', 'request_bill']);
    choose('simulate-refused');
    expect(await screen.findByTestId('banner-refused')).toHaveTextContent('1 change was refused');
    expect(screen.queryByTestId('simulate-menu')).toBeNull();
  });
});

describe('the top bar', () => {
  it.each([
    ['unlocked', ['nav-floor', 'nav-orders', 'nav-delivery', 'nav-expenses', 'nav-settings-day', 'nav-reports']],
    ['unlocked,no-expenses', ['nav-floor', 'nav-orders', 'nav-delivery', 'nav-settings-day', 'nav-reports']],
    ['unlocked,credit,no-expenses', ['nav-floor', 'nav-orders', 'nav-delivery', 'nav-house-account', 'nav-settings-day', 'nav-reports']],
  ])('with "%s" links %j in order', async (words, links) => {
    shell(words, '/floor');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    const shown = [...screen.getByTestId('top-bar').querySelectorAll('nav a[data-testid^="nav-"]')].map((a) => a.getAttribute('data-testid'));
    expect(shown).toEqual(links);
  });
});

describe('the delivery link', () => {
  it('counts the delivery orders without a driver, and one less once a driver is given', async () => {
    shell('unlocked', '/delivery');
    await screen.findByTestId('dl-card-demo-dlv-1', {}, { timeout: 5000 });
    // Of the three seeded delivery orders, one has no driver.
    await waitFor(() => expect(screen.getByTestId('nav-badge-delivery')).toHaveTextContent('1'));
    fireEvent.change(screen.getByTestId('dl-driver-demo-dlv-1'), { target: { value: 'DRV-1' } });
    await waitFor(() => expect(screen.queryByTestId('nav-badge-delivery')).toBeNull());
  });
});

describe('guest QR requests', () => {
  it('announce only requests that arrive after the first answer, and show the waiting count', async () => {
    const { b } = shell('unlocked', '/floor');
    b.controls.addQrRequest('bill');
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    expect(await screen.findByTestId('qr-badge')).toHaveTextContent('1');
    expect(screen.queryByText('Table T3 asks for the bill')).toBeNull();
    act(() => b.controls.addQrRequest('order'));
    expect(await screen.findByText('New QR order · table T3')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTestId('qr-badge')).toHaveTextContent('2'));
  });

  it('show no badge when the core has no QR service yet', async () => {
    const { call } = shell('unlocked', '/floor', ['qr_list']);
    await screen.findByTestId('screen-floor', {}, { timeout: 5000 });
    await waitFor(() => expect(call.mock.calls.map(([n]) => n)).toContain('qr_list'));
    expect(screen.queryByTestId('qr-badge')).toBeNull();
  });
});

describe('the settings screen', () => {
  it('asks a manager PIN for printers, then opens printers, close day and hub without asking again', async () => {
    shell('unlocked', '/settings/printers');
    await screen.findByTestId('manager-gate', {}, { timeout: 5000 });
    expect(screen.getByTestId('manager-gate')).toHaveTextContent('Printer and outlet hub settings are for managers.');
    fireEvent.click(screen.getByTestId('picker-chip-amal@demo.tavelo'));
    for (const d of '9999') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    fireEvent.click(screen.getByTestId('pin-ok'));
    expect(await screen.findByText('Wrong PIN — try again')).toBeInTheDocument();
    for (const d of '1111') fireEvent.click(screen.getByTestId(`pin-key-${d}`));
    fireEvent.click(screen.getByTestId('pin-ok'));
    expect(await screen.findByTestId('settings-opened-by')).toHaveTextContent('Opened by Amal Rahman');
    for (const tab of ['day', 'hub']) {
      fireEvent.click(screen.getByTestId(`settings-tab-${tab}`));
      expect(await screen.findByTestId(`settings-page-${tab}`)).toBeInTheDocument();
      expect(screen.queryByTestId('manager-gate')).toBeNull();
    }
  });

  it('opens the ungated tabs at once and dots the hub tab of a revoked till and the sync tab', async () => {
    shell('unlocked,revoked,refused', '/settings/staff');
    expect(await screen.findByTestId('settings-page-staff', {}, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.getByTestId('settings-dot-hub')).toBeInTheDocument();
    expect(screen.getByTestId('settings-dot-sync')).toBeInTheDocument();
    expect(screen.queryByTestId('settings-dot-updates')).toBeNull();
    expect(screen.getByTestId('settings-tab-day')).toHaveTextContent('Close day');
  });
});
